// The module's settings and the level source.
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <SQLiteCpp/Statement.h>

#include "common/format.h"
#include "common/usable.h"
#include "engines/touch_odds/touch_odds.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace touch_odds {

Settings settings_from(const std::filesystem::path& dir, std::optional<common::TimeZone> et) {
    Settings s;
    s.DIR = dir;
    s.GEX_STORE = dir / data_files::GEX_LAB_DB;
    s.STATS_JSON = dir / data_files::LEVEL_STATS_JSON;
    s.ET = std::move(et);
    return s;
}

const Settings& settings() {
    static const Settings s = [] {
        (void)reject_stats::settings();  // the thresholds the board shares; its failure is ours
        return settings_from(tarsel_instruments::DATA_DIR());
    }();
    return s;
}

std::string_view to_text(LevelSource s) {
    switch (s) {
        case LevelSource::TARSEL: return "TARSEL";
        case LevelSource::OWN: return "OWN";
        case LevelSource::STALE: return "STALE";
    }
    return "STALE";
}

std::optional<double> _ep(std::string_view text) { return common::parse_local_stamp(text); }

std::optional<double> _ep(const tarsel_sqlite::Value& v) {
    // A number's text never has the stamp's dashes and colons, so only text can parse.
    if (const auto* s = std::get_if<std::string>(&v)) return _ep(*s);
    return std::nullopt;
}

namespace {

// A stored value of the wrong kind: the row cannot be used, and reads as a missing row.
class BadValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A numeric column as stored: NULL is none, numbers pass unchanged, text must read whole as a
// number (desk 2 treats numeric text as the number), anything else is an error of the row.
std::optional<double> number_column(const SQLite::Column& c, std::string_view name) {
    if (c.isNull()) return std::nullopt;
    if (c.isInteger()) return static_cast<double>(c.getInt64());
    if (c.isFloat()) return c.getDouble();
    const std::string text = c.getString();
    const std::string_view t = common::trim(text);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return v;
    throw BadValue("gex_log column " + std::string(name) + " holds a value that is not a number");
}

struct TailRow {
    std::optional<double> ep;
    BarrierLevels lv;
};

std::optional<TailRow> newest_row(const std::filesystem::path& db) {
    std::optional<TailRow> out;
    try {
        auto conn = tarsel_sqlite::open_read_only(db);
        SQLite::Statement q(conn->database(),
                            "SELECT ts, price, regime, total_gex, call_wall, put_wall, flip, hvl "
                            "FROM gex_log ORDER BY id DESC LIMIT 1");
        if (!q.executeStep()) return std::nullopt;
        TailRow r;
        const SQLite::Column ts = q.getColumn(0);
        if (ts.isText()) r.ep = _ep(ts.getString());
        if (!r.ep) return std::nullopt;
        const SQLite::Column reg = q.getColumn(2);
        r.lv.regime = reg.isNull() ? std::string() : reg.getString();
        out = std::move(r);
        out->lv.price = number_column(q.getColumn(1), "price");
        out->lv.total = number_column(q.getColumn(3), "total_gex");
        out->lv.call_wall = number_column(q.getColumn(4), "call_wall");
        out->lv.put_wall = number_column(q.getColumn(5), "put_wall");
        out->lv.flip = number_column(q.getColumn(6), "flip");
        out->lv.hvl = number_column(q.getColumn(7), "hvl");
    } catch (const std::exception&) {
        // One unusable row (a level held as text, a failed read) is the row missing, never a
        // failure of the stage that reads it.
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::pair<std::optional<BarrierLevels>, std::optional<double>> read_gex_log_tail(const Settings& s,
                                                                                 const common::Clock& clock) {
    auto row = newest_row(s.GEX_STORE);
    const double now = clock.now();
    // A row stamped ahead by more than a clock change would read as fresh for as long: it is
    // unusable as a missing one is.
    if (!row || !common::usable_stamp(row->ep, now, common::CLOCK_CHANGE_LEAD_S)) return {std::nullopt, std::nullopt};
    return {std::move(row->lv), now - *row->ep};
}

std::pair<std::optional<BarrierLevels>, LevelSource> read_levels(const OwnFallback& own_fallback, const Settings& s,
                                                                 const common::Clock& clock) {
    auto [rec, age] = read_gex_log_tail(s, clock);
    if (rec && age && *age <= s.LV_STALE_S) return {std::move(rec), LevelSource::TARSEL};
    if (own_fallback) {
        auto [levels, error] = own_fallback();
        if (levels) return {std::move(levels), LevelSource::OWN};
    }
    if (rec) {
        rec->stale_s = age;
        return {std::move(rec), LevelSource::STALE};
    }
    return {std::nullopt, LevelSource::STALE};
}

}  // namespace touch_odds
