/*
 * Resolves Eastern calendar dates, ranks a value against a history and reads numbers out of parsed
 * JSON. Dates run from _et_date through et_date_in, which falls back to a fixed offset when the
 * zone lookup gave nothing. Both _pctile overloads go through one template, so they filter, count
 * and round alike. The strict JSON readers throw JsonError, while number_or_text answers nullopt.
 */
#include <charconv>
#include <cmath>
#include <string>

#include "common/format.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

const std::optional<common::TimeZone>& et_zone() {
    static const std::optional<common::TimeZone> zone = common::TimeZone::new_york();
    return zone;
}

common::CivilDate et_date_in(double ts, const std::optional<common::TimeZone>& zone) {
    if (zone) return zone->wall(ts).date;
    // The fallback ignores the winter offset: at 04:30 UTC in January it gives 00:30 of the new
    // day, while New York still reads 23:30 of the day before.
    static const common::TimeZone utc_minus_4 = common::TimeZone::fixed(-4 * 3600, "UTC-4");
    return utc_minus_4.wall(ts).date;
}

common::CivilDate _et_date(std::optional<double> now, const common::Clock& clock) {
    return et_date_in(detail::now_or(now, clock), et_zone());
}

namespace {

template <class Get>
std::optional<double> pctile_of(std::size_t n, Get get, double x) {
    std::size_t usable = 0;
    std::size_t at_or_below = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<double> v = get(i);
        // Missing and non-finite entries leave both counts, so they shrink the denominator instead
        // of lowering the rank.
        if (!v || !std::isfinite(*v)) continue;
        ++usable;
        if (*v <= x) ++at_or_below;
    }
    // The floor is on usable entries, not on n, and also keeps the division below from a zero
    // count. With 40 usable and 13 at or below x the result is 32.5.
    if (usable < 30) return std::nullopt;
    return common::round_to(100.0 * static_cast<double>(at_or_below) / static_cast<double>(usable), 1);
}

}  // namespace

std::optional<double> _pctile(const std::vector<std::optional<double>>& seq, double x) {
    return pctile_of(seq.size(), [&](std::size_t i) { return seq[i]; }, x);
}

std::optional<double> _pctile(const std::deque<double>& seq, double x) {
    return pctile_of(seq.size(), [&](std::size_t i) { return std::optional<double>(seq[i]); }, x);
}

namespace detail {

double json_finite(const common::JsonValue& v, std::string_view key) {
    if (!v.IsNumber() || !std::isfinite(v.GetDouble()))
        throw common::JsonError("not a finite number: " + std::string(key));
    return v.GetDouble();
}

std::optional<double> number_or_text(const common::JsonValue& v) {
    if (v.IsNumber()) {
        double d = v.GetDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!v.IsString()) return std::nullopt;
    std::string_view s = common::trim(std::string_view(v.GetString(), v.GetStringLength()));
    // from_chars accepts a leading minus but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // end must reach the last character, so "12abc" is refused; from_chars also parses "inf" and
    // "nan", which the finite test turns away.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

double json_stamp(const common::JsonValue& d) {
    const common::JsonValue* t = field(d, "t");
    return t == nullptr ? 0.0 : json_finite(*t, "t");
}

bool json_none(const common::JsonValue* d) {
    if (d == nullptr || d->IsNull()) return true;
    if (!d->IsObject()) throw common::JsonError("saved state is not an object");
    return d->MemberCount() == 0;
}

}  // namespace detail
}  // namespace microflow
