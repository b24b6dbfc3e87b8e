/*
 * Supplies what the forecasters read the world through: paths and price band from the registry,
 * Eastern time, and the prior session's settle. The process-wide settings, zone and frame are
 * built once at first use and then shared. prior_settle scans recent bars from the lab database
 * and uses the frame's clock to tell earlier days from today.
 */
#include <cmath>
#include <map>
#include <string>
#include <variant>

#include "common/clock.h"
#include "engines/due_flows/due_flows.h"
#include "ledgers/sqlite/tarsel_sqlite.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace due_flows {

Settings settings_from(const tarsel_instruments::Registry& registry) {
    Settings s;
    s.DIR = registry.DATA_DIR;
    s.GEX_STORE = s.DIR / data_files::GEX_LAB_DB;
    s.AUM_JSON = s.DIR / data_files::LETF_AUM_JSON;
    s.DAILY_CACHE = s.DIR / data_files::DAILY_CACHE_CSV;
    s.flow_ticker = registry.I.flow_ticker;
    s.band = registry.I.band;
    return s;
}

const Settings& settings() {
    // If the registry throws here, the static stays unset and the next call tries again.
    static const Settings s = settings_from(tarsel_instruments::registry());
    return s;
}

const std::optional<common::TimeZone>& ET() {
    static const std::optional<common::TimeZone> zone = common::TimeZone::new_york();
    return zone;
}

const Frame& Frame::process() {
    static const Frame f{due_flows::settings(), &common::system_clock(), ET()};
    return f;
}

namespace {

common::WallTime eastern(const Frame& f, double epoch) {
    if (f.et) return f.et->wall(epoch);
    static const common::TimeZone utc_minus_4 = common::TimeZone::fixed(-4 * 3600, "UTC-4");
    return utc_minus_4.wall(epoch);
}

// The text a stamp cell holds, whatever its storage class; nullopt for NULL.
std::optional<std::string> stamp_text(const tarsel_sqlite::Value& v) {
    if (tarsel_sqlite::is_null(v)) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return tarsel_sqlite::repr(v);
}

}  // namespace

common::WallTime et_now(const Frame& f) { return eastern(f, f.clock->now()); }

int et_hhmm(const Frame& f) {
    const auto w = et_now(f);
    return w.hour * 100 + w.minute;
}

Settle prior_settle(const Frame& f) {
    std::vector<tarsel_sqlite::Row> rows;
    try {
        // Read-only on the plain path: no character of the directory can change what opens.
        auto conn = tarsel_sqlite::open_read_only(f.settings.GEX_STORE);
        // Newest ids first, so the limit keeps the most recent rows; a settle further back than
        // 4000 rows is not found.
        rows = conn->query("SELECT ts, c FROM bars_1m ORDER BY id DESC LIMIT 4000");
    } catch (const std::exception&) {
        return {};
    }
    const common::CivilDate today = et_now(f).date;
    struct Candidate {
        double epoch;
        double close;
    };
    // The latest accepted bar of each Eastern day, compared by time and not by row order, so bars
    // stored out of order still resolve correctly.
    std::map<common::CivilDate, Candidate> best;
    for (const auto& row : rows) {
        if (row.size() < 2) continue;
        const auto text = stamp_text(row[0]);
        if (!text) continue;
        const auto epoch = common::parse_local_stamp(*text);
        if (!epoch) continue;
        // A close that is NULL, text, not finite or outside the market's band is no price:
        // skipped like a bad stamp.
        const auto close = tarsel_sqlite::as_real(row[1]);
        if (!close || !f.settings.band.price_ok(*close)) continue;
        common::WallTime w;
        try {
            w = eastern(f, *epoch);
        } catch (const std::exception&) {
            continue;
        }
        if (w.date >= today) continue;
        // Hour and minute decide, so a bar stamped 16:00:30 still counts and one at 16:01 does
        // not. A day whose bars all start at 18:00 gets no entry, and the day before it stands.
        if (w.hour > 16 || (w.hour == 16 && w.minute > 0)) continue;
        auto it = best.find(w.date);
        if (it == best.end())
            best.emplace(w.date, Candidate{*epoch, *close});
        else if (*epoch > it->second.epoch)  // strictly later: the highest id wins a tie
            it->second = Candidate{*epoch, *close};
    }
    if (best.empty()) return {};
    // The map is sorted by date, so its last entry is the latest earlier day.
    const auto& [day, c] = *best.rbegin();
    return {c.close, common::iso_date(day)};
}

}  // namespace due_flows
