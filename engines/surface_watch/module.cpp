/*
 * Supplies the zone, clock, data paths and date parsing that the volatility readers draw on. The
 * static values are built on first call, and a getter that needs another calls it, so the order in
 * which callers reach them does not matter. New York time passes through EtClock, which turns an
 * epoch into wall time with the loaded zone or, without one, a fixed offset.
 */
#include "engines/surface_watch/internal.h"
#include "engines/surface_watch/surface_watch.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace surface_watch {

const std::optional<common::TimeZone>& ET() {
    static const std::optional<common::TimeZone> zone = common::TimeZone::new_york();
    return zone;
}

const std::filesystem::path& DIR() {
    // If DATA_DIR throws, the static stays unset, so the next call tries again instead of keeping
    // a broken path.
    static const std::filesystem::path dir = tarsel_instruments::DATA_DIR();
    return dir;
}

const std::filesystem::path& GEX_STORE() {
    static const std::filesystem::path path = DIR() / data_files::GEX_LAB_DB;
    return path;
}

EtClock::EtClock(const common::Clock& clock, std::optional<common::TimeZone> zone)
    : clock_(&clock), zone_(std::move(zone)), fallback_(common::TimeZone::fixed(-4 * 3600, "UTC-4")) {}

common::WallTime EtClock::now() const { return at(clock_->now()); }

common::WallTime EtClock::at(double epoch) const { return zone_ ? zone_->wall(epoch) : fallback_.wall(epoch); }

const EtClock& et_clock() {
    static const EtClock clock(common::system_clock(), ET());
    return clock;
}

common::WallTime et_now(const EtClock& et) { return et.now(); }
common::WallTime _et(double dt_epoch, const EtClock& et) { return et.at(dt_epoch); }

namespace detail {

// Digits are checked by hand, so signs and spaces are refused, while text after the tenth
// character is ignored.
std::optional<std::int64_t> date10_days(std::string_view text) {
    if (text.size() < 10) return std::nullopt;
    const std::string_view s = text.substr(0, 10);
    if (s[4] != '-' || s[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lens[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lens[p]; ++i) {
            const char c = s[starts[p] + i];
            if (c < '0' || c > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    const int y = parts[0], m = parts[1], d = parts[2];
    if (y < 1 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024-02-29 passes because the limit is 28 + 1; 2023-02-29 exceeds 28 and is refused.
    if (d > month_days[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
    return common::days_from_civil({y, m, d});
}

}  // namespace detail

}  // namespace surface_watch
