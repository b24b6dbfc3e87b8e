// Trade-tape bursts and rows (through a real bridge client on a fake clock) and the bar volume
// log, with the local zone pinned.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "desk1/chart/order_flow.h"
#include "feed/bridge_feed.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"

namespace {

using namespace gex_glowmap;
using bridge_feed::PrintTuple;

using testing_support::LocalZone;

// 2024-06-11 09:30:00 New York (13:30 UTC).
constexpr double kT0 = 1718112600.0;

TEST(TapeBursts, SameSideWithinTheGapMerge) {
    struct Case {
        const char* name;
        std::vector<PrintTuple> prints;
        std::vector<int> counts;
    };
    std::vector<PrintTuple> ten;
    // The prints lie 0.05 s apart and span 0.45 s in total, well over the merge gap, so one burst
    // of ten proves the gap is measured from the previous print and not from the first.
    for (int i = 0; i < 10; ++i) ten.push_back({i * 0.05, 100.0 + i, 1, 1});
    const Case cases[] = {
        {"0.08 apart merge", {{0.0, 100, 1, 1}, {0.08, 100, 1, 1}}, {2}},
        {"0.09 apart do not", {{0.0, 100, 1, 1}, {0.09, 100, 1, 1}}, {1, 1}},
        {"a buy splits two sells", {{0.0, 100, 1, -1}, {0.01, 100, 1, 1}, {0.02, 100, 1, -1}}, {1, 1, 1}},
        {"each gap counts, not the run", ten, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = merge_bursts(c.prints);
        std::vector<int> counts;
        for (const auto& b : g) counts.push_back(b.count);
        EXPECT_EQ(counts, c.counts);
    }
    const auto g = merge_bursts(ten);
    // A burst keeps the time of its first print, the price of its last (100 + 9) and the sum of
    // the sizes.
    EXPECT_EQ(g[0].first_t, 0.0);
    EXPECT_EQ(g[0].price, 109.0);
    EXPECT_EQ(g[0].size, 10.0);
}

// A bridge client whose prints come from quote lines at the fake clock's time.
struct Feed {
    // Declared before the client because the client's seams keep a pointer to it; members are
    // built in this order and destroyed in reverse, so the clock outlives the client.
    testing_support::FakeClock clock{kT0};
    bridge_feed::Client client{bridge_feed::Settings{}, [this] {
                                   bridge_feed::Seams s;
                                   s.clock = &clock;
                                   // The spawn seam does nothing, so no reader thread runs and
                                   // prints arrive solely through quote().
                                   s.spawn = [](bridge_feed::ThreadTask) {};
                                   return s;
                               }()};
    TapeState st;
    TapeSettings set;
    void quote(double px, double vol) {
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(client._apply_line(fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", px, vol)));
    }
    std::optional<std::vector<FlowRow>> update() {
        // The throttle runs on the monotonic clock, while the prints carry wall-clock times; the
        // fake clock drives both.
        return tape_update(st, clock.monotonic(), [this](double w) { return client.recent_prints(w); }, set);
    }
};

TEST(Tape, BurstRowsTheirLookAndTheThrottle) {
    LocalZone tz("America/New_York");
    Feed f;
    f.quote(20000.25, 1);
    f.clock.advance(0.05);
    f.quote(20000.25, 1);
    f.clock.advance(0.02);
    f.quote(20000.0, 1);  // a sell of one lot: below the least size
    auto rows = f.update();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // Two buys 0.05 s apart merge into one row of size 2, and the ending 2f gives the number of
    // fills. Size 2 meets the least size but is too small for bold.
    EXPECT_EQ((*rows)[0], (FlowRow{"09:30:00  BUY     2  20,000.25  \u00b72f", true, false}));

    f.clock.advance(0.25);
    f.quote(20001, 50);
    EXPECT_FALSE(f.update()) << "inside the throttle";
    f.clock.advance(0.25);
    // The print made during the throttle was not lost: the refused call left the cursor alone, so
    // this one, 0.5 s after the last pass, picks it up.
    rows = f.update();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].text, "09:30:00  BUY    50  20,001.00");
    EXPECT_TRUE((*rows)[0].bold);

    f.clock.advance(0.5);
    EXPECT_FALSE(f.update()) << "no new print: leave the list, no trim";
}

TEST(Tape, SizesAgainstTheLimits) {
    LocalZone tz("UTC");
    struct Case {
        double size;
        bool shown, bold;
        const char* size_text;
    };
    // Limits are tested on the unrounded size and the text drops the fraction: 9.9 reads 9 and is
    // not bold, and 1.99 stays under the least size of 2. Sizes are padded to four places, but
    // 12345 is printed whole.
    const Case cases[] = {{9.9, true, false, "   9"}, {10, true, true, "  10"}, {2.7, true, false, "   2"},
                          {1.99, false, false, ""},  {12345, true, true, "12345"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TapeState st;
        const auto rows = tape_update(st, 0.0, [&](double) { return std::vector<PrintTuple>{{kT0, 99.5, c.size, -1}}; }, {});
        // A new print that is too small still yields a value holding no rows, unlike the empty
        // optional that means nothing new arrived.
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), c.shown ? 1u : 0u);
        if (!c.shown) continue;
        EXPECT_EQ((*rows)[0].text, std::string("13:30:00  SELL ") + c.size_text + "  99.50");
        EXPECT_EQ((*rows)[0].bold, c.bold);
        EXPECT_FALSE((*rows)[0].buy);
    }
}

TEST(Tape, NewestTwelveBurstsAndAStrictCursor) {
    LocalZone tz("UTC");
    Feed f;
    for (int i = 0; i < 20; ++i) {
        f.quote(100 + i % 2, 3);
        // A step of 0.1 s exceeds the merge gap, so the 20 prints stay 20 bursts and the newest
        // twelve are numbers 8 to 19, counting from 0.
        f.clock.advance(0.1);
    }
    const auto rows = f.update();
    ASSERT_EQ(rows->size(), 12u);
    EXPECT_EQ(rows->front().text.substr(0, 8), "13:30:00") << "the ninth print, at 0.8 s";
    EXPECT_EQ(rows->back().text.substr(0, 8), "13:30:01") << "the newest goes in last and ends on top";
    // The cursor moves to the newest print, so the eight bursts cut by the limit are skipped for
    // good.
    EXPECT_EQ(f.st._tape_ui_last, f.client.recent_prints(3).back().t);

    // A print at the very time of the newest one taken never shows.
    Feed g;
    g.quote(100, 5);
    ASSERT_EQ(g.update()->size(), 1u);
    g.quote(100, 5);  // same clock time
    // Waiting out the throttle shows that the cursor, which takes strictly later prints, is what
    // drops this one.
    g.clock.advance(0.5);
    EXPECT_FALSE(g.update());
}

TEST(Tape, AFailingQueryStillWaitsOutTheThrottle) {
    TapeState st;
    int calls = 0;
    const auto boom = [&](double) -> std::vector<PrintTuple> {
        ++calls;
        throw std::runtime_error("bridge gone");
    };
    EXPECT_FALSE(tape_update(st, 10.0, boom, {}));
    // At 10.4 the throttle from the failed call at 10.0 still holds, so the attempt must be timed
    // before the query runs. The cursor stays at 0, so later calls can still fetch the missed
    // prints.
    EXPECT_FALSE(tape_update(st, 10.4, boom, {}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(st._tape_ui_last, 0.0);
}

TEST(ListCap, RowsOverTheCap) {
    EXPECT_EQ(rows_over_cap(305), 5u);
    EXPECT_EQ(rows_over_cap(300), 0u);
    // The count is unsigned, so a list shorter than the cap of 300 must give 0 and not wrap round.
    EXPECT_EQ(rows_over_cap(0), 0u);
}

// Bars every minute from kT0, opening at open and closing at close.
BarTable minute_bars(const std::vector<std::array<double, 3>>& ocv) {
    BarTable t;
    double x = kT0;
    for (const auto& [o, c, v] : ocv) {
        t.data.insert(t.data.end(), {x, o, std::max(o, c), std::min(o, c), c, v});
        x += 60;
    }
    return t;
}

TEST(BarLog, RowTexts) {
    LocalZone tz("America/New_York");
    // The star marks a heavy bar and takes the place of a space, so the columns stay aligned.
    // Volume drops its fraction (37.9 reads 37), while the price is rounded (987.75 reads 988).
    EXPECT_EQ(bar_log_text(kT0 + 35 * 60 + 4 * 3600, true, true, 812, 5432.25), "14:05 *BUY    812  5,432");
    EXPECT_EQ(bar_log_text(kT0, false, false, 37.9, 987.75), "09:30  SELL    37  988");
    EXPECT_EQ(bar_log_text(kT0, true, false, 123456, 20000), "09:30  BUY  123456  20,000");
}

TEST(BarLog, StartUpLogsTheNewestSixtyClosedBars) {
    LocalZone tz("UTC");
    std::vector<std::array<double, 3>> rows;
    for (int i = 0; i < 501; ++i) rows.push_back({100, i % 3 == 0 ? 99.0 : 100.0, 10.0 + i});
    const BarTable t = minute_bars(rows);
    const auto pass = bar_log(t.view(), 0.0);
    ASSERT_TRUE(pass);
    ASSERT_EQ(pass->rows.size(), 60u);
    // Row 500 is still forming and is left out, which makes row 499 the newest closed bar; 499
    // minutes after 13:30 is 21:49.
    const double newest_closed = kT0 + 499 * 60;
    EXPECT_EQ(pass->next_last_log_t, newest_closed);
    EXPECT_EQ(pass->rows.back().text.substr(0, 5), "21:49") << "bar 499, inserted last so it tops the list";
    EXPECT_EQ(pass->rows.front().text.substr(0, 5), "20:50") << "bar 440";
    EXPECT_TRUE(pass->rows.front().buy) << "close equal to open counts as up";

    const auto again = bar_log(t.view(), newest_closed);
    // With no bar newer than the cursor the pass still succeeds, but it has no rows and no new
    // cursor, so the caller keeps the old one.
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->rows.empty());
    EXPECT_FALSE(again->next_last_log_t);
    EXPECT_FALSE(bar_log(minute_bars({{1, 2, 3}}).view(), 0.0)) << "a single row: no rows and no trim";
}

TEST(BarLog, HeavyNeedsSixClosedBarsAndTheEightiethPercentile) {
    LocalZone tz("UTC");
    // Five closed bars (and the forming one): nothing is heavy.
    auto pass = bar_log(minute_bars({{1, 2, 1}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1000}, {1, 2, 1}}).view(), 0);
    // The fifth bar has a volume of 1000 against 1 for the others and still isn't bold, because
    // five closed bars are too few to judge by.
    for (const auto& r : pass->rows) EXPECT_FALSE(r.bold);
    // Six closed bars 10..60: the percentile at 0.8 * 5 = 4 is 50 exactly, so 50 and 60 are heavy.
    pass = bar_log(minute_bars({{1, 2, 10}, {1, 2, 20}, {1, 2, 30}, {1, 2, 40}, {1, 2, 50}, {2, 1, 60}, {1, 1, 1}}).view(), 0);
    // Seven bars go in and six rows come out, the forming bar being left out.
    ASSERT_EQ(pass->rows.size(), 6u);
    std::vector<bool> heavy;
    for (const auto& r : pass->rows) heavy.push_back(r.bold);
    EXPECT_EQ(heavy, (std::vector<bool>{false, false, false, false, true, true}));
    EXPECT_EQ(pass->rows[5].text, "13:35 *SELL    60  1");
}

}  // namespace
