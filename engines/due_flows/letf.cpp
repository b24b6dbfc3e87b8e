#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/format.h"
#include "common/json.h"
#include "common/json_cache.h"
#include "common/usable.h"
#include "engines/due_flows/due_flows.h"
#include "engines/due_flows/numbers.h"

namespace due_flows {

namespace detail {

std::optional<double> decimal_number(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool plus = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        plus = text[i] == '+';
        ++i;
    }
    const std::size_t start = i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++int_digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    // from_chars takes no leading '+'.
    const std::string_view body = plus ? text.substr(start) : text;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and underflow as zero, as strtod does.
        v = std::strtod(std::string(text).c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

}  // namespace detail

namespace {

struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON value that counts as empty: null, false, 0, "", [] or {}.
bool empty_value(const common::JsonValue& v) { return !common::json_truthy(v); }

// aum or lev of a fund: a number or a text holding one; missing, null, false, 0 and "" read 0.
double fund_number(const common::JsonValue& fund, std::string_view key) {
    const common::JsonValue* v = common::member(fund, key);
    if (!v || v->IsNull()) return 0.0;
    if (v->IsBool()) {
        if (v->GetBool()) throw Bad("true is no number");
        return 0.0;
    }
    if (v->IsNumber()) return v->GetDouble();
    if (v->IsString()) {
        const std::string_view s(v->GetString(), v->GetStringLength());
        if (s.empty()) return 0.0;
        if (auto d = detail::decimal_number(s)) return *d;
        throw Bad("not a number");
    }
    throw Bad("not a number");
}

LetfRead letf_flow_unguarded(std::optional<double> day_ret, const Frame& f) {
    const std::filesystem::path& file = f.settings.AUM_JSON;
    const auto unreadable = [&](const std::string& why) {
        return LetfRead{std::nullopt, common::unreadable_text(file, why)};
    };
    std::string text;
    try {
        // Another program writes the file: one over the cap is not read.
        text = common::read_file_text(file, common::JSON_FILE_CAP);
    } catch (const std::exception& e) {
        return LetfRead{std::nullopt, common::unreadable_text(file, e)};
    }
    // The file is UTF-8 without a byte-order mark; one with it is not read.
    if (text.starts_with("\xEF\xBB\xBF")) return unreadable("it starts with a byte-order mark");
    common::JsonDocument d;
    try {
        d = common::parse_json(text);
    } catch (const common::JsonError& e) {
        return unreadable(e.what());
    }
    if (!d.IsObject()) return unreadable("not an object");

    double tot = 0.0;
    std::size_t listed = 0, usable = 0;
    const common::JsonValue* funds = common::member(d, "funds");
    if (funds && !empty_value(*funds)) {
        if (!funds->IsArray()) return unreadable("funds is not a list");
        for (const auto& fund : funds->GetArray()) {
            if (!fund.IsObject()) return unreadable("a fund is not an object");
            ++listed;
            double aum_v = 0.0, lev_v = 0.0;
            try {
                aum_v = fund_number(fund, "aum");
                lev_v = fund_number(fund, "lev");
            } catch (const Bad& e) {
                return unreadable(std::string("a fund's figure: ") + e.what());
            }
            // A fund whose figures no fund can have counts as one without figures.
            const auto aum = common::usable(aum_v, 0.0, LETF_MAX_AUM);
            const auto lev = common::usable(lev_v, -LETF_MAX_LEV, LETF_MAX_LEV);
            if (!aum || !lev) continue;
            ++usable;
            tot = tot + *aum * *lev * (*lev - 1.0);
        }
    }
    // Funds listed but none usable: no estimate, never a flow of zero.
    if (listed > 0 && usable == 0)
        return LetfRead{std::nullopt, "no usable fund figures in " + file.filename().string()};
    const double r = (day_ret && *day_ret != 0.0) ? *day_ret : 0.0;
    // No exposure is no flow whatever the day did: a plain zero, never "-0".
    const double musd = tot == 0.0 ? 0.0 : tot * r / 1e6;
    const double a = musd * 0.65, b = musd * 1.35;
    LetfFlow out;
    out.musd = common::round_to(musd, 0) + 0.0;
    out.lo = common::round_to(std::min(a, b), 0) + 0.0;
    out.hi = common::round_to(std::max(a, b), 0) + 0.0;
    // NaN never reaches the forecast panel or the ledger.
    if (!std::isfinite(out.musd) || !std::isfinite(out.lo) || !std::isfinite(out.hi)) return {};

    const common::JsonValue* asof = common::member(d, "asof");
    if (!asof)
        out.asof = "?";
    else if (asof->IsNull())
        out.asof = std::nullopt;
    else if (asof->IsString())
        out.asof = std::string(asof->GetString(), asof->GetStringLength());
    else
        out.asof = common::to_json(*asof);
    return LetfRead{out, {}};
}

}  // namespace

LetfRead read_letf_flow(std::optional<double> day_ret, const Frame& f) {
    try {
        return letf_flow_unguarded(day_ret, f);
    } catch (...) {
        // The minute stage calls this without a guard of its own.
        return LetfRead{std::nullopt, common::unreadable_text(f.settings.AUM_JSON, std::string("cannot be read"))};
    }
}

std::optional<LetfFlow> letf_flow(std::optional<double> day_ret, const Frame& f) {
    return read_letf_flow(day_ret, f).flow;
}

}  // namespace due_flows
