// The module's settings and the level source.
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/format.h"
#include "common/usable.h"
#include "ledgers/gex_store/gex_store.h"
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
        Settings s = settings_from(tarsel_instruments::DATA_DIR());
        s.band = tarsel_instruments::registry().I.band;
        return s;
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

// A numeric cell as stored: NULL is none, numbers pass unchanged, text must read whole as a
// number (desk 2 treats numeric text as the number), anything else is an error of the row.
std::optional<double> number_cell(const tarsel_sqlite::Value& v, std::string_view name) {
    if (tarsel_sqlite::is_null(v)) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    const std::string_view t = common::trim(std::get<std::string>(v));
    double x = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return x;
    throw BadValue("gex_log column " + std::string(name) + " holds a value that is not a number");
}

struct TailRow {
    std::optional<double> ep;
    BarrierLevels lv;
};

std::optional<TailRow> newest_row(const Settings& s) {
    try {
        using C = gex_store::GexColumn;
        const auto in = gex_store::newest_gex_log(
            s.GEX_STORE, {C::ts, C::price, C::regime, C::total_gex, C::call_wall, C::put_wall, C::flip, C::hvl});
        if (!in) return std::nullopt;
        TailRow r;
        r.ep = _ep(in->ts);
        if (!r.ep) return std::nullopt;
        if (const auto* reg = std::get_if<std::string>(&in->regime)) r.lv.regime = *reg;
        else if (!tarsel_sqlite::is_null(in->regime)) r.lv.regime = tarsel_sqlite::repr(in->regime);
        r.lv.price = number_cell(in->price, "price");
        r.lv.total = number_cell(in->total_gex, "total_gex");
        r.lv.call_wall = number_cell(in->call_wall, "call_wall");
        r.lv.put_wall = number_cell(in->put_wall, "put_wall");
        r.lv.flip = number_cell(in->flip, "flip");
        r.lv.hvl = number_cell(in->hvl, "hvl");
        // A price or level outside the market's band, or a total that is no number, makes the
        // row unusable as a whole.
        for (const auto& px : {r.lv.price, r.lv.call_wall, r.lv.put_wall, r.lv.flip, r.lv.hvl})
            if (px && !s.band.price_ok(*px)) return std::nullopt;
        if (r.lv.total && !std::isfinite(*r.lv.total)) return std::nullopt;
        return r;
    } catch (const std::exception&) {
        // One unusable row (a level held as text, a failed read) is the row missing, never a
        // failure of the stage that reads it.
        return std::nullopt;
    }
}

}  // namespace

std::pair<std::optional<BarrierLevels>, std::optional<double>> read_gex_log_tail(const Settings& s,
                                                                                 const common::Clock& clock) {
    auto row = newest_row(s);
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
