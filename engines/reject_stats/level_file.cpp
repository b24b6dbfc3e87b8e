// The level file and the console summary.
#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <ostream>

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/format.h"
#include "engines/reject_stats/reject_stats.h"

namespace reject_stats {

namespace {

#ifdef _WIN32
// level_text puts this in itself, so the bytes handed to the file writer already have the
// platform's line ends.
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

using common::JsonAllocator;
using common::JsonValue;

// A small builder for one JSON object. The add functions return the object itself so that calls
// can be chained, and members appear in the order of the calls. The allocator is only referenced:
// it must be the one of the document that finally takes v, and must outlive it.
struct Obj {
    JsonValue v{rapidjson::kObjectType};
    JsonAllocator& a;
    Obj& add(std::string_view key, JsonValue value) {
        // AddMember moves the value out and leaves a null behind, which is why it is taken by
        // value.
        v.AddMember(common::json_string(key, a), value, a);
        return *this;
    }
    Obj& integer(std::string_view key, std::int64_t x) { return add(key, JsonValue(static_cast<int64_t>(x))); }
    // The file is read by JSON parsers that refuse NaN and Infinity: such a value is written as 0.
    Obj& real(std::string_view key, double x) { return add(key, JsonValue(std::isfinite(x) ? x : 0.0)); }
    Obj& text(std::string_view key, std::string_view s) { return add(key, common::json_string(s, a)); }
    Obj& flag(std::string_view key, bool b) { return add(key, JsonValue(b)); }
    Obj& pair(std::string_view key, const std::array<double, 2>& p) {
        JsonValue arr(rapidjson::kArrayType);
        arr.PushBack(JsonValue(std::isfinite(p[0]) ? p[0] : 0.0), a);
        arr.PushBack(JsonValue(std::isfinite(p[1]) ? p[1] : 0.0), a);
        return add(key, std::move(arr));
    }
    // The recency members, present once the recency layer ran.
    template <class Rec>
    Obj& shrunk(const Rec& r) {
        // Each member is tested on its own and its key is left out when it is unset, so a reader
        // can tell "not computed" from zero.
        if (r.shrunk_pct) real("shrunk_pct", *r.shrunk_pct);
        if (r.ci90) pair("ci90", *r.ci90);
        if (r.no_read) flag("no_read", *r.no_read);
        return *this;
    }
};

JsonValue regime_cell(const RegimeCell& c, JsonAllocator& a) {
    Obj o{.a = a};
    o.integer("n", c.n).integer("reject", c.reject).integer("brk", c.brk).real("reject_pct", c.reject_pct);
    o.shrunk(c);
    // JSON values cannot be copied without an allocator, so the finished object is moved out.
    return std::move(o.v);
}

// The percentage is written even when there is none, as a plain 0, so the key can be relied on;
// days and n tell how much is behind it.
JsonValue recent_cell(const RecentCell& c, JsonAllocator& a) {
    Obj o{.a = a};
    o.integer("days", c.days).integer("n", c.n).integer("reject", c.reject).integer("brk", c.brk);
    if (c.reject_pct)
        o.real("reject_pct", *c.reject_pct);
    else
        o.integer("reject_pct", 0);
    return std::move(o.v);
}

JsonValue kind_stats(const KindStats& k, JsonAllocator& a) {
    Obj o{.a = a};
    o.integer("n", k.n).integer("reject", k.reject).integer("brk", k.brk).integer("timeout", k.timeout);
    Obj cells{.a = a};
    // Names and cells are matched by index, so by_regime must follow the order of REGIMES.
    for (std::size_t c = 0; c < REGIMES.size(); ++c) cells.add(REGIMES[c], regime_cell(k.by_regime[c], a));
    o.add("by_regime", std::move(cells.v));
    o.real("reject_pct", k.reject_pct).real("avg_bounce", k.avg_bounce);
    if (k.recent) o.add("recent", recent_cell(*k.recent, a));
    o.shrunk(k);
    return std::move(o.v);
}

std::string fixed0(double v) { return common::format_fixed(v, {0, false, false}); }

}  // namespace

// Level names come from the settings and figures from stats.kinds, joined by index alone: a
// different order would file the figures under the wrong name. The closing members appear only
// when they are set, so the result of a bare analysis can be written too.
common::JsonDocument to_document(const LevelStats& stats, const Settings& s) {
    common::JsonDocument doc;
    doc.SetObject();
    Obj o{.a = doc.GetAllocator()};
    for (std::size_t k = 0; k < s.LEVELS.size(); ++k) o.add(s.LEVELS[k], kind_stats(stats.kinds[k], o.a));
    if (stats.since) o.text("since", *stats.since);
    if (stats.rows) o.integer("rows", *stats.rows);
    if (stats.recent_days) o.integer("recent_days", *stats.recent_days);
    if (stats.generated) o.text("generated", *stats.generated);
    // The cast picks the swap of plain values, as the document's own Swap accepts just another
    // document. The memory already belongs to the document's allocator, so it stays valid after
    // the builder is gone.
    static_cast<JsonValue&>(doc).Swap(o.v);
    return doc;
}

// Line breaks inside JSON strings are escaped, so each raw newline found here is layout and can be
// replaced without touching the data.
std::string level_text(const LevelStats& stats, const Settings& s) {
    const std::string text = common::to_json(to_document(stats, s), 1);
    if (LINE_END == "\n") return text;
    std::string out;
    // Room for the extra carriage returns, assuming lines of about eight characters or more;
    // shorter ones just cost another allocation.
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            out += LINE_END;
        else
            out += c;
    }
    return out;
}

// Figures that were not computed print as 0, and an unset no_read prints as "yes". Row labels come
// from KINDS, not from the level names in the settings.
void print_report(const LevelStats& stats, const std::filesystem::path& out_path, std::ostream& out) {
    out << fmt::format("{} snapshots since {}\n\n", stats.rows.value_or(0), stats.since.value_or(""));
    out << fmt::format("{:<10} {:>7} {:>8} {:>6} {:>8} {:>11} {:>8} {:>7} {:>12} {:>5}\n", "level", "touches",
                       "reject%", "break", "timeout", "avg bounce", "rec30d%", "shrunk", "ci90", "read");
    for (std::size_t k = 0; k < KINDS.size(); ++k) {
        const KindStats& ks = stats.kinds[k];
        const double rec = ks.recent && ks.recent->reject_pct ? *ks.recent->reject_pct : 0.0;
        const auto ci = ks.ci90.value_or(std::array<double, 2>{0.0, 0.0});
        // The widths must be changed together with the header: a unit takes its place from the
        // column, so an 8-wide percentage is 7 digits and the sign, and the 11-wide bounce is 9
        // and "pt".
        out << fmt::format("{:<10} {:>7} {:>7}% {:>6} {:>8} {:>9}pt {:>7}% {:>6}% {:>5}-{:<5} {:>5}\n", KINDS[k], ks.n,
                           fixed0(ks.reject_pct), ks.brk, ks.timeout,
                           common::format_fixed(ks.avg_bounce, {1, false, false}), fixed0(rec),
                           fixed0(ks.shrunk_pct.value_or(0.0)), fixed0(ci[0]), fixed0(ci[1]),
                           ks.no_read.value_or(false) ? "NO" : "yes");
    }
    out << "\nwrote " << out_path.string() << "\n";
}

// Returns 0 after a written file and also when there are too few rows, which is a normal state for
// a young log. Any exception ends as a message on err and a 1.
int run(const Settings& s, const common::Clock& clock, std::ostream& out, std::ostream& err) {
    try {
        std::size_t junk = 0;
        const std::vector<GammaLogRow> rows = _rows(s.DB, s, junk, clock);
        const std::string skipped =
            junk ? fmt::format("skipped {} gex_log rows with a non-finite or implausible price or level or a stamp ahead of the clock\n", junk) : "";
        // Leaves before anything is written, so an earlier level file stays in place.
        if (rows.size() < MIN_ROWS) {
            out << skipped << "only " << rows.size() << " gex_log rows \u2014 not enough to score yet\n";
            out.flush();
            return 0;
        }
        // The base statistics must exist first, as add_shrunk extends the same object.
        LevelStats stats = analyze(rows, s);
        add_shrunk(stats, rows, s, clock);
        // Takes the first row as the start of the log, so the rows have to come oldest first.
        stats.since = common::local_date(rows.front().ep);
        stats.rows = static_cast<std::int64_t>(rows.size());
        stats.recent_days = s.RECENT_DAYS;
        stats.generated = common::local_stamp(clock);
        // Replaced whole: a reader never sees half a file, and a failed write keeps the last good one.
        common::atomic_write(s.OUT, level_text(stats, s));
        // Comes after the write, so the closing "wrote" line is not printed for a file that
        // failed.
        print_report(stats, s.OUT, out);
        out << skipped;
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        // Pushes out what was already reported before the error, so the two streams read in order
        // on a shared console.
        out.flush();
        err << "reject_stats: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace reject_stats
