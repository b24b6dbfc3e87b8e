// Yahoo Finance chart and quote documents.
#include <cmath>
#include <stdexcept>

#include "common/json.h"
#include "net/tarsel_net.h"

namespace net {

namespace {

constexpr std::size_t kMaxSymbol = 16;

// The accepted set has no '/', '?', '&' or space, so a symbol cannot change the shape of the
// address. 16 characters pass and 17 fail.
void check_symbol(std::string_view s) {
    bool ok = !s.empty() && s.size() <= kMaxSymbol;
    for (const char c : s)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '^' || c == '-' || c == '=');
    if (!ok) throw std::invalid_argument("invalid market symbol: \"" + std::string(s) + "\"");
}

// The accepted characters need no escaping, which is why chart_url appends these words as they
// are. what only names the argument in the message, as in: invalid range: "1D".
void check_word(std::string_view what, std::string_view s) {
    bool ok = !s.empty() && s.size() <= 8;
    for (const char c : s) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    if (!ok)
        throw std::invalid_argument("invalid " + std::string(what) + ": \"" + std::string(s) + "\"");
}

// A finite number, or nullopt for a missing, null or non-finite member.
std::optional<double> finite(const common::JsonValue& obj, std::string_view key) {
    const auto v = common::opt_number(obj, key);
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
}

// A missing column, one shorter than the timestamps and a null entry all give nullopt, so
// parse_series can read each column by the same index without checks of its own.
std::optional<double> finite_at(const common::JsonValue* arr, std::size_t i) {
    if (!arr || !arr->IsArray() || i >= arr->Size()) return std::nullopt;
    const common::JsonValue& v = (*arr)[static_cast<rapidjson::SizeType>(i)];
    if (!v.IsNumber()) return std::nullopt;
    const double d = v.GetDouble();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Parallel columns: index i is the same bar in each, and all have the same length. t is not
// optional because a row without a time is left out.
struct Series {
    std::vector<double> t;
    std::vector<std::optional<double>> open, high, low, close, volume;
};

// The first result of a chart document, or nullptr when it has none.
const common::JsonValue* chart_result(const common::JsonDocument& doc) {
    const common::JsonValue& chart = common::get_object(doc, "chart");
    // Tested before the result, since an error document may carry a null result that would
    // otherwise pass for an empty table. An error member that is null does not throw.
    if (const common::JsonValue* err = common::member(chart, "error"); err && err->IsObject()) {
        const auto desc = common::opt_string(*err, "description");
        throw NetError("Yahoo Finance error: " + desc.value_or("unknown"));
    }
    const common::JsonValue* result = common::member(chart, "result");
    if (!result || !result->IsArray() || result->Empty()) return nullptr;
    const common::JsonValue& first = (*result)[0];
    // The pointer leads into doc, so callers keep the document in a local variable for as long as
    // they read the result.
    return first.IsObject() ? &first : nullptr;
}

Series parse_series(const common::JsonValue& result) {
    Series s;
    const common::JsonValue* ts = common::member(result, "timestamp");
    // Without timestamps no row can be placed in time, so the series stays empty even if prices
    // are present.
    if (!ts || !ts->IsArray()) return s;
    const common::JsonValue* ind = common::member(result, "indicators");
    const common::JsonValue* quote = ind ? common::member(*ind, "quote") : nullptr;
    const common::JsonValue* q =
        (quote && quote->IsArray() && !quote->Empty() && (*quote)[0].IsObject()) ? &(*quote)[0]
                                                                                  : nullptr;
    // Without a quote block each column is null: the rows keep their times but have no prices, and
    // history() then drops them all.
    auto column = [&](const char* key) { return q ? common::member(*q, key) : nullptr; };
    const auto *o = column("open"), *h = column("high"), *l = column("low"), *c = column("close"),
               *v = column("volume");
    for (std::size_t i = 0; i < ts->Size(); ++i) {
        const auto t = finite_at(ts, i);
        // Skipping before the first push keeps the columns equally long; a skip after it would
        // shift later prices against their times.
        if (!t) continue;
        s.t.push_back(*t);
        s.open.push_back(finite_at(o, i));
        s.high.push_back(finite_at(h, i));
        s.low.push_back(finite_at(l, i));
        s.close.push_back(finite_at(c, i));
        s.volume.push_back(finite_at(v, i));
    }
    return s;
}

}  // namespace

// http is kept by reference and must outlive this object. Trailing slashes are removed because the
// paths appended later start with one.
YahooClient::YahooClient(HttpClient& http, std::string base, double timeout_s)
    : http_(http), base_(std::move(base)), timeout_s_(timeout_s) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::string YahooClient::chart_url(std::string_view symbol, std::string_view range,
                                   std::string_view interval) const {
    // The checks run while the address is built, so a bad argument throws before http_.get is
    // called. For "NQ=F", "1d" and "1m" the path and query become
    // /v8/finance/chart/NQ%3DF?range=1d&interval=1m.
    check_symbol(symbol);
    check_word("range", range);
    check_word("interval", interval);
    return base_ + "/v8/finance/chart/" + percent_encode(symbol) + "?range=" + std::string(range) +
           "&interval=" + std::string(interval);
}

std::vector<Bar> YahooClient::history(std::string_view symbol, std::string_view range,
                                      std::string_view interval) {
    const auto resp = http_.get(chart_url(symbol, range, interval), {}, timeout_s_);
    const auto doc = common::parse_json(resp.body);
    std::vector<Bar> out;
    const common::JsonValue* result = chart_result(doc);
    if (!result) return out;
    const Series s = parse_series(*result);
    for (std::size_t i = 0; i < s.t.size(); ++i) {
        // One missing price drops the bar, but a missing volume becomes 0. The order is that of
        // the document; nothing is sorted here.
        if (!s.open[i] || !s.high[i] || !s.low[i] || !s.close[i]) continue;
        // The values follow the field order of Bar. All are double, so a swapped pair would still
        // compile.
        out.push_back({s.t[i], *s.open[i], *s.high[i], *s.low[i], *s.close[i],
                       s.volume[i].value_or(0.0)});
    }
    return out;
}

std::vector<double> YahooClient::daily_closes(std::string_view symbol, std::string_view range) {
    const auto resp = http_.get(chart_url(symbol, range, "1d"), {}, timeout_s_);
    const auto doc = common::parse_json(resp.body);
    std::vector<double> out;
    const common::JsonValue* result = chart_result(doc);
    if (!result) return out;
    // The loop's reference to close keeps the whole temporary Series alive until the loop ends.
    // Only the close decides here, so a row without an open still counts, unlike in history().
    for (const auto& c : parse_series(*result).close)
        if (c) out.push_back(*c);
    return out;
}

std::optional<double> YahooClient::last_price(std::string_view symbol) {
    // The chart is requested just for its meta block; the bars are not parsed.
    const auto resp = http_.get(chart_url(symbol, "1d", "1m"), {}, timeout_s_);
    const auto doc = common::parse_json(resp.body);
    const common::JsonValue* result = chart_result(doc);
    if (!result) return std::nullopt;
    const common::JsonValue* meta = common::member(*result, "meta");
    // Missing data gives nullopt, but an error document has already thrown in chart_result.
    if (!meta || !meta->IsObject()) return std::nullopt;
    return finite(*meta, "regularMarketPrice");
}

QuoteFacts YahooClient::quote(std::string_view symbol) {
    // This address does not go through chart_url, so the symbol needs its own check.
    check_symbol(symbol);
    const auto resp =
        http_.get(base_ + "/v7/finance/quote?symbols=" + percent_encode(symbol), {}, timeout_s_);
    const auto doc = common::parse_json(resp.body);
    const common::JsonValue& qr = common::get_object(doc, "quoteResponse");
    const common::JsonValue* result = common::member(qr, "result");
    // Throwing here separates an unknown symbol from a known one whose facts are all absent.
    if (!result || !result->IsArray() || result->Empty() || !(*result)[0].IsObject())
        throw NetError("Yahoo Finance has no quote for " + std::string(symbol));
    const common::JsonValue& q = (*result)[0];
    // The order must match QuoteFacts, whose three fields share one type.
    return {finite(q, "openInterest"), finite(q, "previousClose"), finite(q, "regularMarketPrice")};
}

}  // namespace net
