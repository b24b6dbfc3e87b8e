// Session references from the active source and the daily open-interest regime.
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/csv.h"
#include "common/format.h"
#include "desk1/struct_refs.h"
#include "common/bounded_files.h"
#include "desk1/worker_core/replay_columns.h"
#include "desk1/worker_core/worker_core.h"
#include "net/tarsel_net.h"
#include "registry/data_files.h"

namespace gex_glowmap {
namespace {

// Builds the session references for the configured source. _refs is the entry: for "quantower" it
// derives levels from the bridge's timed bars and then adds the label from _oi_regime, for
// "internal" it passes the cached replay table to replay_refs, and for other sources it returns an
// empty record. _oi_regime keeps its own history in a CSV file, adding a row for today when it
// can, and judges the last two rows.
constexpr int ON_WINDOW_ROWS = 960;  // the replay's overnight window: the last 960 rows...
constexpr int ON_SKIP_ROWS = 60;     // ...without their final 60
// Compared with the relative change in open interest: 200000 to 200900 is 0.0045 and counts as
// flat, 200000 to 203000 is 0.015 and does not.
constexpr double OI_FLAT = 0.005;

// The whole trimmed field must be a number: "12.5" parses, while "12.5x" and an empty field give
// none, so a damaged CSV cell is not taken for its leading digits.
std::optional<double> parse_double(std::string_view s) {
    s = common::trim(s);
    double v = 0.0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Expects ts_event in seconds and rows in time order: the prior-day levels group by timestamp, but
// the overnight window goes by row position alone. replay_column throws on a missing column or a
// wrong length, which keeps the indexing below in range.
SessionRefs replay_refs(const tarsel_parquet::Table& t) {
    const auto* ts = &replay_column(t, "ts_event");
    const auto* hi = &replay_column(t, "high");
    const auto* lo = &replay_column(t, "low");
    SessionRefs r;
    struct Day {
        double hi = NAN;
        double lo = NAN;
    };
    std::map<long long, Day> days;  // UTC calendar day of ts_event
    for (std::size_t i = 0; i < t.rows; ++i) {
        const double s = ts->values[i];
        // A NaN or infinite timestamp belongs to no day, and casting it to long long would be
        // undefined.
        if (!std::isfinite(s)) continue;
        const double h = hi->values[i], l = lo->values[i];
        // A row with neither price creates no map entry, so a date made only of such rows cannot
        // count as the previous day.
        if (std::isnan(h) && std::isnan(l)) continue;
        Day& d = days[static_cast<long long>(std::floor(s / 86400.0))];
        // The negated comparison is true while d.hi is still NaN, so the first real high seeds the
        // day; a plain h > d.hi would stay false.
        if (!std::isnan(h) && !(h <= d.hi)) d.hi = h;
        if (!std::isnan(l) && !(l >= d.lo)) d.lo = l;
    }
    if (days.size() >= 2) {
        // The second-newest key is the last earlier day with prices, not calendar yesterday: with
        // days 100 and 103 in the map it is day 100.
        const Day& d = std::prev(days.end(), 2)->second;
        if (!std::isnan(d.hi)) r.pdh = d.hi;
        if (!std::isnan(d.lo)) r.pdl = d.lo;
    }
    // With 60 rows or fewer the window is empty: no overnight levels (never NaN).
    const std::size_t n = t.rows;
    if (n > static_cast<std::size_t>(ON_SKIP_ROWS)) {
        // 1000 rows give the window 40 to 939, 100 rows give 0 to 39. The enclosing test also
        // keeps the unsigned n - ON_SKIP_ROWS from wrapping.
        const std::size_t begin = n > static_cast<std::size_t>(ON_WINDOW_ROWS) ? n - ON_WINDOW_ROWS : 0;
        const std::size_t end = n - ON_SKIP_ROWS;
        double h = NAN, l = NAN;
        for (std::size_t i = begin; i < end; ++i) {
            if (!std::isnan(hi->values[i]) && !(hi->values[i] <= h)) h = hi->values[i];
            if (!std::isnan(lo->values[i]) && !(lo->values[i] >= l)) l = lo->values[i];
        }
        if (!std::isnan(h)) r.onh = h;
        if (!std::isnan(l)) r.onl = l;
    }
    return r;
}

}  // namespace

std::optional<SessionRefs> WorkerCore::_refs() {
    const std::string& src = settings().SOURCE;
    SessionRefs r;
    if (src == "quantower") {
        try {
            const auto rows = seams_.bridge().bars_t();
            if (rows.size() >= static_cast<std::size_t>(REFS_MIN_BARS)) {
                const SessionLevels lv = struct_refs(rows, config_.ET);
                r.pdh = lv.pdh, r.pdl = lv.pdl, r.settle = lv.settle;
                r.onh = lv.onh, r.onl = lv.onl, r.wk_open = lv.wk_open;
            }
        } catch (const std::exception&) {
            // An empty record also fails the test below, so a bridge failure skips the
            // open-interest step too.
            r = SessionRefs{};
        }
        if ((r.pdh && *r.pdh != 0.0) || (r.onh && *r.onh != 0.0)) {
            try {
                const SessionRefs oi = _oi_regime();
                r.oi_reg = oi.oi_reg;
                r.oi = oi.oi;
            } catch (const std::exception&) {
            }
        }
        return r;
    }
    if (src == "internal") return replay_refs(_internal());
    return r;
}

SessionRefs WorkerCore::_oi_regime() {
    const std::string today = common::local_date(clock_->now());
    const std::filesystem::path path = seams_.data_dir / data_files::OI_HISTORY_CSV;
    std::vector<common::CsvRow> rows;
    try {
        if (std::filesystem::exists(path)) {
            // Only the newest rows are kept, so only the tail is read: a grown file costs no memory.
            const std::string text = common::read_tail(path, OI_TAIL_BYTES);
            for (auto& row : common::parse_csv(text))
                if (row.size() >= 3) rows.push_back(std::move(row));
        }
    } catch (const std::exception&) {
        rows.clear();
    }
    // Once today's row is last, later calls that day make no web request.
    if (rows.empty() || rows.back()[0] != today) {
        try {
            const net::QuoteFacts q = yahoo().quote(settings().FUT_TICKER);
            const double oi = q.open_interest.value_or(0.0);
            const double px = q.previous_close.value_or(0.0);
            // Without a positive figure nothing is stored, and the label comes from the rows
            // already on file; the next call asks again.
            if (oi > 0.0) {
                // Today's row may sit earlier in the file; removing it first keeps the date from
                // appearing twice.
                std::erase_if(rows, [&](const common::CsvRow& row) { return row[0] == today; });
                rows.push_back({today, fmt::format("{:.0f}", std::trunc(oi)), common::shortest_repr(px)});
                const std::size_t first = rows.size() > OI_KEEP_ROWS ? rows.size() - OI_KEEP_ROWS : 0;
                std::string text;
                for (std::size_t i = first; i < rows.size(); ++i) text += common::csv_row(rows[i]);
                // rows already holds the new entry, so the label below still uses it when this
                // write throws.
                common::atomic_write(path, text);
            }
        } catch (const std::exception&) {
        }
    }
    SessionRefs out;
    if (rows.size() < 2) return out;
    const auto& a = rows[rows.size() - 2];
    const auto& b = rows.back();
    const auto oi0 = parse_double(a[1]), px0 = parse_double(a[2]);
    const auto oi1 = parse_double(b[1]), px1 = parse_double(b[2]);
    if (!oi0 || !px0 || !oi1 || !px1) return out;
    // A zero earlier figure would divide by zero; it is treated as no change and so ends as
    // "flat".
    const double doi = *oi0 > 0.0 ? (*oi1 - *oi0) / *oi0 : 0.0;
    const double dpx = *px1 - *px0;
    // An unchanged price counts as a rise. Open interest up 1.5 % with the price going from 100 to
    // 99 gives "new_shorts"; the same price move with open interest down 1.5 % gives "long_liq".
    const char* label = std::abs(doi) < OI_FLAT ? "flat"
                        : doi > 0.0             ? (dpx >= 0.0 ? "new_longs" : "new_shorts")
                                                : (dpx >= 0.0 ? "short_cover" : "long_liq");
    out.oi_reg = label;
    out.oi = *oi1;
    return out;
}

}  // namespace gex_glowmap
