#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "desk1/struct_refs.h"

using common::CivilDate;
using common::TimeZone;
using gex_glowmap::struct_refs;
using gex_glowmap::TimedBar;

namespace {

const std::optional<TimeZone>& ny() {
    static const std::optional<TimeZone> z = TimeZone::new_york();
    return z;
}

double et(CivilDate d, int h, int m) { return ny()->epoch_of(d, h, m); }

// A rising market: every bar opens at p(t), high +1, low -1, close +0.5, so the expected
// levels can be read off the bar times.
double p(double t) { return 10000.0 + (t - 1.7e9) / 60.0 * 0.25; }

TimedBar bar(double t) { return {t, p(t), p(t) + 1, p(t) - 1, p(t) + 0.5, 10}; }

// Futures hours: closed 17:00-18:00 daily, from Friday 17:00 to Sunday 18:00, and any extra
// gap the test asks for.
bool trading(double t, const std::function<bool(const common::WallTime&)>& skip) {
    const auto w = ny()->wall(t);
    if (w.hour == 17) return false;
    if (w.weekday == 5) return false;
    if (w.weekday == 4 && w.hour >= 17) return false;
    if (w.weekday == 6 && w.hour < 18) return false;
    return !(skip && skip(w));
}

std::vector<TimedBar> history(double from, double to_inclusive,
                              const std::function<bool(const common::WallTime&)>& skip = {}) {
    std::vector<TimedBar> rows;
    for (double t = from; t <= to_inclusive; t += 60)
        if (trading(t, skip)) rows.push_back(bar(t));
    return rows;
}

struct Want {
    double pdh, pdl, settle, onh, onl, wk_open;
};

void expect_levels(const gex_glowmap::SessionLevels& got, const Want& w) {
    ASSERT_TRUE(got.pdh && got.pdl && got.settle && got.onh && got.onl && got.wk_open);
    EXPECT_DOUBLE_EQ(*got.pdh, w.pdh);
    EXPECT_DOUBLE_EQ(*got.pdl, w.pdl);
    EXPECT_DOUBLE_EQ(*got.settle, w.settle);
    EXPECT_DOUBLE_EQ(*got.onh, w.onh);
    EXPECT_DOUBLE_EQ(*got.onl, w.onl);
    EXPECT_DOUBLE_EQ(*got.wk_open, w.wk_open);
}

TEST(StructRefs, MondayMorningAcrossEachClockChange) {
    ASSERT_TRUE(ny());
    // The clocks change early on Sunday 9 March and 2 November 2025, inside the weekend; the
    // UTC stamps below are fixed so a wrong offset on either side shows.
    struct Week {
        CivilDate wed, fri, sun, mon;
        double fri_1559_utc, sun_1800_utc;
    };
    const Week weeks[] = {
        {{2025, 3, 5}, {2025, 3, 7}, {2025, 3, 9}, {2025, 3, 10}, 1741381140, 1741557600},
        {{2025, 10, 29}, {2025, 10, 31}, {2025, 11, 2}, {2025, 11, 3}, 1761940740, 1762124400},
    };
    for (const auto& w : weeks) {
        SCOPED_TRACE(common::iso_date(w.mon));
        ASSERT_EQ(et(w.fri, 15, 59), w.fri_1559_utc);
        ASSERT_EQ(et(w.sun, 18, 0), w.sun_1800_utc);
        const auto rows = history(et(w.wed, 0, 0), et(w.mon, 10, 0));
        expect_levels(struct_refs(rows, ny()),
                      {p(et(w.fri, 15, 59)) + 1, p(et(w.fri, 9, 30)) - 1, p(et(w.fri, 15, 59)) + 0.5,
                       p(et(w.mon, 9, 29)) + 1, p(et(w.sun, 18, 0)) - 1, p(et(w.sun, 18, 0))});
    }
}

// Regression: on a Sunday evening the week that opened at 18:00 was taken for last week's.
TEST(StructRefs, SundayEveningOpensTheNewWeek) {
    const CivilDate sun{2025, 3, 16};
    const CivilDate fri{2025, 3, 14};
    const auto rows = history(et({2025, 3, 2}, 18, 0), et(sun, 18, 30));
    expect_levels(struct_refs(rows, ny()),
                  {p(et(fri, 15, 59)) + 1, p(et(fri, 9, 30)) - 1, p(et(fri, 15, 59)) + 0.5,
                   p(et(sun, 18, 30)) + 1, p(et(sun, 18, 0)) - 1, p(et(sun, 18, 0))});
}

TEST(StructRefs, SessionNeedsSixtyRegularBars) {
    const CivilDate tue{2025, 6, 3}, wed{2025, 6, 4}, thu{2025, 6, 5};
    for (int last_minute : {28, 29}) {  // 59 and 60 bars from 09:30 on Wednesday
        SCOPED_TRACE(last_minute);
        const auto rows = history(et(tue, 0, 0), et(thu, 1, 0), [&](const common::WallTime& w) {
            if (w.date != wed) return false;
            const int mins = w.hour * 60 + w.minute;
            return mins > 10 * 60 + last_minute && mins < 18 * 60;
        });
        const auto r = struct_refs(rows, ny());
        const CivilDate prior = last_minute == 29 ? wed : tue;
        const double last = prior == wed ? et(wed, 10, 29) : et(tue, 15, 59);
        EXPECT_DOUBLE_EQ(*r.pdh, p(last) + 1);
        EXPECT_DOUBLE_EQ(*r.settle, p(last) + 0.5);
        EXPECT_DOUBLE_EQ(*r.pdl, p(et(prior, 9, 30)) - 1);
    }
}

TEST(StructRefs, PriorDayRollsAtMidnightNotAtTheReopen) {
    const CivilDate mon{2025, 6, 2}, tue{2025, 6, 3};
    auto rows = history(et({2025, 5, 29}, 0, 0), et(tue, 20, 0));
    auto r = struct_refs(rows, ny());
    EXPECT_DOUBLE_EQ(*r.pdh, p(et(mon, 15, 59)) + 1);
    // Tuesday 18:00-20:00: 121 bars since the reopen.
    EXPECT_DOUBLE_EQ(*r.onl, p(et(tue, 18, 0)) - 1);
    rows = history(et({2025, 5, 29}, 0, 0), et({2025, 6, 4}, 0, 0));
    r = struct_refs(rows, ny());
    EXPECT_DOUBLE_EQ(*r.pdh, p(et(tue, 15, 59)) + 1);
}

TEST(StructRefs, OvernightCountsBarsSinceTheReopen) {
    const CivilDate tue{2025, 6, 3}, wed{2025, 6, 4};
    // 18:00 .. 18:05 is six bars: no overnight levels yet; 18:09 makes ten.
    auto r = struct_refs(history(et(tue, 0, 0), et(tue, 18, 5)), ny());
    EXPECT_FALSE(r.onh);
    EXPECT_FALSE(r.onl);
    r = struct_refs(history(et(tue, 0, 0), et(tue, 18, 9)), ny());
    EXPECT_DOUBLE_EQ(*r.onh, p(et(tue, 18, 9)) + 1);

    // At 17:30 the reopen is yesterday's 18:00; that day's regular and 16:00-17:29 bars are
    // not overnight, the 09:29 bar is.
    auto rows = history(et(tue, 0, 0), et(wed, 17, 30));
    rows.push_back(bar(et(wed, 17, 30)));
    r = struct_refs(rows, ny());
    EXPECT_DOUBLE_EQ(*r.onh, p(et(wed, 9, 29)) + 1);
    EXPECT_DOUBLE_EQ(*r.onl, p(et(tue, 18, 0)) - 1);
}

TEST(StructRefs, WeekOpenAndSettleFromWhatIsThere) {
    const CivilDate tue{2025, 6, 3}, wed{2025, 6, 4};
    // History starting Tuesday afternoon: the oldest bar is the week's open.
    auto rows = history(et(tue, 14, 0), et(wed, 11, 0));
    auto r = struct_refs(rows, ny());
    EXPECT_DOUBLE_EQ(*r.wk_open, p(et(tue, 14, 0)));
    // Without its 15:59 bar the session settles on the last bar present.
    rows = history(et(tue, 0, 0), et(wed, 11, 0), [&](const common::WallTime& w) {
        return w.date == tue && w.hour == 15 && w.minute == 59;
    });
    r = struct_refs(rows, ny());
    EXPECT_DOUBLE_EQ(*r.settle, p(et(tue, 15, 58)) + 0.5);
    EXPECT_FALSE(r.empty());
}

TEST(StructRefs, EmptyWithoutRowsOrZoneAndFailsOnBadTimes) {
    const auto rows = history(et({2025, 6, 3}, 0, 0), et({2025, 6, 3}, 11, 0));
    EXPECT_TRUE(struct_refs({}, ny()).empty());
    EXPECT_TRUE(struct_refs(rows, std::nullopt).empty()) << "no fixed offset stands in";
    std::vector<TimedBar> bad = rows;
    bad[3].t = std::nan("");
    EXPECT_THROW(struct_refs(bad, ny()), std::invalid_argument);
    bad[3].t = 1e300;
    EXPECT_THROW(struct_refs(bad, ny()), std::invalid_argument);
}

}  // namespace
