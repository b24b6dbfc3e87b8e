// The first-touch walk on small series, with the NQ thresholds: touch 6, arm 18, hold 12, break 8.
#include <cmath>

#include "support.h"

namespace {

using namespace rs_test;
using reject_stats::analyze;
using reject_stats::KindStats;

// Checks the walk against hand-made price series. cases() builds the rows with series() or row(),
// the test passes them to analyze under fixed thresholds, and expect_kind compares the result for
// one kind at a time. A kind that a case doesn't list is compared with zeros, so a stray touch on
// another level fails the case too. Expectations are positional brace lists, so the field order of
// the structs below matters to the whole table.
struct Cell {
    std::int64_t n, reject, brk;
};
struct Expect {
    std::size_t kind;  // index in KINDS
    // The three outcomes must add up to n; expect_kind checks that sum on the result.
    std::int64_t n, reject, brk, timeout;
    // The percentage is taken over reject + brk, so timeouts don't lower it: two touches with one
    // hold and one timeout give 100.0. The bounce is the mean over holds alone and is 0.0 when
    // there are none.
    double reject_pct, avg_bounce;
    // Zero by default, which is what a case needs when its regime text matches no cell: the kind's
    // totals count the touch but both cells stay empty.
    Cell pos{0, 0, 0}, neg{0, 0, 0};
};
struct Case {
    const char* name;
    std::vector<GammaLogRow> rows;
    std::vector<Expect> kinds;  // kinds not listed are untouched
};

// Puts the level on the first kind alone and leaves the other three without one, so a single
// Expect with kind 0 describes the whole result.
std::vector<GammaLogRow> series(const std::vector<double>& prices, Lvl cw, const std::string& reg = "POSITIVE") {
    std::vector<GammaLogRow> rows;
    // The index is also the minute, so the longest series here, eight rows, ends at minute 7. The
    // cases about the 20-minute limit build their rows by hand instead.
    for (std::size_t i = 0; i < prices.size(); ++i)
        rows.push_back(row(static_cast<double>(i), prices[i], cw, NONE, NONE, NONE, reg));
    return rows;
}

// The longer cases can be followed row by row. In 504, 516, 520, 497, 508, 480, 506, 492 at level
// 500, 504 touches and 516 holds with a bounce of 16; 520 re-arms; 497 touches from below and 508
// breaks it by 8; 480 re-arms; 506 touches and 492 breaks. That is one hold in three decided
// touches, 33.3.
std::vector<Case> cases() {
    return {
        {"reject from above, excursion 16.5",
         series({530, 504, 510, 516.5}, 500.0),
         {{0, 1, 1, 0, 0, 100.0, 16.5, {1, 1, 0}}}},
        {"break from above at 8.5 through",
         series({530, 504, 510, 491.5}, 500.0),
         {{0, 1, 0, 1, 0, 0.0, 0.0, {1, 0, 1}}}},
        {"exactly the touch distance is a touch; a last-row touch times out",
         series({506}, 500.0),
         {{0, 1, 0, 0, 1, 0.0, 0.0, {1, 0, 0}}}},
        {"exactly the hold distance holds", series({504, 512}, 500.0), {{0, 1, 1, 0, 0, 100.0, 12.0, {1, 1, 0}}}},
        {"exactly the break distance breaks", series({504, 492}, 500.0), {{0, 1, 0, 1, 0, 0.0, 0.0, {1, 0, 1}}}},
        {"just short of either times out", series({504, 511.9, 492.1}, 500.0), {{0, 1, 0, 0, 1, 0.0, 0.0, {1, 0, 0}}}},
        {"price on the level approaches from above",
         series({500, 512}, 500.0),
         {{0, 1, 1, 0, 0, 100.0, 12.0, {1, 1, 0}}}},
        {"price on the level breaks below", series({500, 492}, 500.0), {{0, 1, 0, 1, 0, 0.0, 0.0, {1, 0, 1}}}},
        {"from below, a hold is downward", series({497, 485, 483}, 500.0), {{0, 1, 1, 0, 0, 100.0, 15.0, {1, 1, 0}}}},
        {"the arm distance is no touch and re-arms",
         series({504, 517.9, 505, 518, 505}, 500.0),
         {{0, 2, 1, 0, 1, 100.0, 17.9, {2, 1, 0}}}},
        {"hovering near a level is one touch",
         series({503, 502, 504, 501, 503}, 500.0),
         {{0, 1, 0, 0, 1, 0.0, 0.0, {1, 0, 0}}}},
        {"a row exactly 20 minutes on is scanned",
         {row(0, 504, 500.0), row(20, 512, 500.0)},
         {{0, 1, 1, 0, 0, 100.0, 12.0, {1, 1, 0}}}},
        {"a row past 20 minutes is not",
         {row(0, 504, 500.0), row(20.0 + 1.0 / 60.0, 516, 500.0)},
         {{0, 1, 0, 0, 1, 0.0, 0.0, {1, 0, 0}}}},
        {"re-arm is measured from the frozen value, not the moved level",
         // 511 is 18 from the moved level 529 but 11 from 500: still disarmed at 511 near 515.
         {row(0, 504, 500.0), row(1, 511, 529.0), row(2, 511, 515.0)},
         {{0, 1, 0, 0, 1, 0.0, 0.0, {1, 0, 0}}}},
        {"re-arm and touch on one row once the level moved 18 away",
         // The first touch holds on the 526 row, which also touches 530 from below; 542 breaks it.
         {row(0, 504, 500.0), row(1, 526, 530.0), row(2, 542, 530.0)},
         {{0, 2, 1, 1, 0, 50.0, 26.0, {2, 1, 1}}}},
        {"the level moving after the touch does not change its grade",
         {row(0, 504, 500.0), row(1, 505, 510.0), row(2, 512, 520.0)},
         {{0, 1, 1, 0, 0, 100.0, 12.0, {1, 1, 0}}}},
        {"a forward row without the level still grades",
         {row(0, 504, 500.0), row(1, 516, NONE)},
         {{0, 1, 1, 0, 0, 100.0, 16.0, {1, 1, 0}}}},
        {"a zero level is no level", {row(0, 4, 0.0), row(1, 20, 0.0)}, {}},
        {"NEGATIVE fills its own cell",
         series({504, 512}, 500.0, "NEGATIVE"),
         {{0, 1, 1, 0, 0, 100.0, 12.0, {0, 0, 0}, {1, 1, 0}}}},
        {"a lower-case regime fills no cell", series({504, 512}, 500.0, "positive"), {{0, 1, 1, 0, 0, 100.0, 12.0}}},
        {"an empty regime fills no cell", series({504, 492}, 500.0, ""), {{0, 1, 0, 1, 0, 0.0, 0.0}}},
        {"two kinds on one value are two touches",
         {row(0, 504, 500.0, 500.0), row(1, 512, 500.0, 500.0)},
         {{0, 1, 1, 0, 0, 100.0, 12.0, {1, 1, 0}}, {1, 1, 1, 0, 0, 100.0, 12.0, {1, 1, 0}}}},
        {"a mean bounce of 12.25 rounds to 12.2",
         // Holds of 12.0 (from above) and 12.5 (from below after a re-arm at 518).
         series({504, 512, 518, 496, 487.5}, 500.0),
         {{0, 2, 2, 0, 0, 100.0, 12.2, {2, 2, 0}}}},
        {"one hold in three decided touches is 33.3 %",
         // hold; re-arm; break from below; re-arm; break from above.
         series({504, 516, 520, 497, 508, 480, 506, 492}, 500.0),
         {{0, 3, 1, 2, 0, 33.3, 16.0, {3, 1, 2}}}},
        {"each kind walks on its own",
         {row(0, 21000, 21004, 20996, 21100, NONE), row(1, 21013, 21004, 20996, 21100, NONE, "NEGATIVE")},
         {{0, 1, 0, 1, 0, 0.0, 0.0, {1, 0, 1}}, {1, 1, 1, 0, 0, 100.0, 17.0, {1, 1, 0}}}},
        {"an empty list", {}, {}},
    };
}

// Doubles are compared exactly, which works because the walk rounds to one decimal: 517.9 - 500
// isn't exactly 17.9 in binary, but its rounded mean equals the literal.
void expect_kind(const KindStats& got, const Expect& e) {
    EXPECT_EQ(got.n, e.n);
    EXPECT_EQ(got.reject, e.reject);
    EXPECT_EQ(got.brk, e.brk);
    EXPECT_EQ(got.timeout, e.timeout);
    EXPECT_EQ(got.reject_pct, e.reject_pct);
    EXPECT_EQ(got.avg_bounce, e.avg_bounce);
    // The order must follow REGIMES, since the loop pairs the two by index.
    const Cell cells[] = {e.pos, e.neg};
    for (std::size_t c = 0; c < 2; ++c) {
        const auto& rc = got.by_regime[c];
        SCOPED_TRACE(reject_stats::REGIMES[c]);
        EXPECT_EQ(rc.n, cells[c].n);
        EXPECT_EQ(rc.reject, cells[c].reject);
        EXPECT_EQ(rc.brk, cells[c].brk);
        // A cell's percentage is worked out here from its counts instead of being listed: 1 hold
        // and 2 breaks give round(333.3) / 10 = 33.3. No cell in the table decides more than three
        // touches, so no rounding tie arises.
        const auto dec = cells[c].reject + cells[c].brk;
        EXPECT_EQ(rc.reject_pct,
                  dec > 0 ? std::round(1000.0 * static_cast<double>(cells[c].reject) / dec) / 10.0 : 0.0);
        // The walk leaves these fields alone; a value here would mean it had started to fill more
        // than counts and the plain percentage.
        EXPECT_FALSE(rc.shrunk_pct || rc.ci90 || rc.no_read);
    }
    EXPECT_EQ(got.n, got.reject + got.brk + got.timeout);
    EXPECT_FALSE(got.recent || got.shrunk_pct || got.ci90 || got.no_read);
}

TEST(Walk, GradesFirstTouches) {
    // WINDOW_MIN isn't set, so the cases at and just past 20 minutes rest on the default in
    // Settings. A changed default would fail them.
    const Settings s = [] {
        Settings x;
        x.TOUCH_PTS = 6.0;
        x.ARM_PTS = 18.0;
        x.REJECT_PTS = 12.0;
        x.BREAK_PTS = 8.0;
        return x;
    }();
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto stats = analyze(c.rows, s);
        for (std::size_t k = 0; k < reject_stats::KINDS.size(); ++k) {
            SCOPED_TRACE(reject_stats::KINDS[k]);
            // Starts from an untouched kind, and the loop below replaces it if the case lists this
            // kind. If a case listed a kind twice, the later entry would win.
            Expect e{k, 0, 0, 0, 0, 0.0, 0.0};
            for (const auto& x : c.kinds)
                if (x.kind == k) e = x;
            expect_kind(stats.kinds[k], e);
        }
        EXPECT_FALSE(stats.since || stats.rows || stats.recent_days || stats.generated);
    }
}

}  // namespace
