// Session markers on the real zone database, its absence, and the real-time guards.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "common/eastern.h"
#include "desk1/chart/sessions.h"
#include "desk1/settings.h"

namespace {

using namespace gex_glowmap;
using common::CivilDate;

// UTC epoch of a New York wall time at a stated offset in hours (-4 summer, -5 winter),
// computed without the zone database.
double ny(CivilDate d, int h, int m, int offset_h) {
    // Subtracting a negative offset adds hours: 09:30 at -4 becomes 13:30 UTC. A result past 24
    // hours simply runs into the next UTC day.
    return static_cast<double>(common::days_from_civil(d)) * 86400.0 + (h - offset_h) * 3600.0 + m * 60.0;
}

// Five-minute bars during futures hours (Sunday 18:00 to Friday 17:00, daily break 17:00-18:00)
// from first to last (both New York epochs), on the gap-free grid.
struct Loaded {
    // Row i of ohlc opened at real time rt[i], so both must keep the same length.
    BarTable ohlc;
    std::vector<double> rt;
};

Loaded load(const common::TimeZone& et, double first, double last) {
    Loaded out;
    for (double t = first; t <= last; t += 300.0) {
        const common::WallTime w = et.wall(t);
        const bool brk = w.hour == 17;
        // Weekdays count from Monday as 0, so 4 is Friday, 5 Saturday and 6 Sunday.
        const bool weekend = w.weekday == 5 || (w.weekday == 4 && w.hour >= 17) || (w.weekday == 6 && w.hour < 18);
        if (brk || weekend) continue;
        // x comes from the number of bars kept so far, not from t. Skipped hours therefore take no
        // room on the grid, and neighbouring rows are always one BAR_SEC apart although their real
        // times differ by 300 seconds or more.
        const double x = static_cast<double>(out.rt.size()) * BAR_SEC;
        out.ohlc.data.insert(out.ohlc.data.end(), {x, 100, 101, 99, 100, 1});
        out.rt.push_back(t);
    }
    return out;
}

class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        et = common::TimeZone::new_york();
        // A skip in SetUp also keeps the test body from running, so the tests can dereference et
        // without checking it.
        if (!et) GTEST_SKIP() << "no zone database on this machine";
    }
    SessionPass run(const Loaded& l) { return session_marks(false, l.ohlc.view(), &l.rt, et); }
    // x of the bar that opened at t exactly.
    static double x_at(const Loaded& l, double t) {
        for (std::size_t i = 0; i < l.rt.size(); ++i)
            if (l.rt[i] == t) return l.ohlc.at(i, 0);
        ADD_FAILURE() << "no bar at " << t;
        return -1;
    }
    std::optional<common::TimeZone> et;
};

void expect_marks(const SessionPass& p, const std::vector<double>& epochs) {
    ASSERT_EQ(p.action, SessionPass::Action::draw);
    ASSERT_EQ(p.marks.size(), epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.marks[i].epoch, epochs[i]);
        // Odd marks are 18:00 here: every example starts with a cash open.
        EXPECT_EQ(p.marks[i].kind, i % 2 == 0 ? SessionKind::cash_open : SessionKind::futures_open);
        if (i > 0) {
            // Strictly rising x means that no two markers share a position, even when both fall
            // where there are no bars.
            EXPECT_GT(p.marks[i].x, p.marks[i - 1].x);
        }
    }
}

TEST_F(Sessions, WednesdayMorningShowsSevenMarkersFromSunday) {
    // Bars start on Friday, yet no Friday or Saturday marker is expected: the markers cover the
    // newest bar's date and the three dates before it. Four dates give eight times, and
    // Wednesday's 18:00 is still to come, which leaves seven.
    const Loaded l = load(*et, ny({2024, 6, 7}, 8, 0, -4), ny({2024, 6, 12}, 10, 15, -4));
    const SessionPass p = run(l);
    expect_marks(p, {ny({2024, 6, 9}, 9, 30, -4), ny({2024, 6, 9}, 18, 0, -4), ny({2024, 6, 10}, 9, 30, -4),
                     ny({2024, 6, 10}, 18, 0, -4), ny({2024, 6, 11}, 9, 30, -4), ny({2024, 6, 11}, 18, 0, -4),
                     ny({2024, 6, 12}, 9, 30, -4)});
    // Sunday 09:30 falls in the weekend gap: between Friday's last bar and Sunday's first.
    const double fri_last = x_at(l, ny({2024, 6, 7}, 16, 55, -4)), sun_first = x_at(l, ny({2024, 6, 9}, 18, 0, -4));
    EXPECT_EQ(sun_first - fri_last, BAR_SEC);
    EXPECT_GT(p.marks[0].x, fri_last);
    EXPECT_LT(p.marks[0].x, sun_first);
    EXPECT_EQ(p.marks[1].x, sun_first);
    // A marker whose time matches a bar's opening sits exactly on that bar.
    EXPECT_EQ(p.marks[6].x, x_at(l, ny({2024, 6, 12}, 9, 30, -4)));
}

TEST_F(Sessions, MondayMorningPutsTheWeekendMarkersInsideOneGridStep) {
    const Loaded l = load(*et, ny({2024, 6, 6}, 12, 0, -4), ny({2024, 6, 10}, 10, 0, -4));
    const SessionPass p = run(l);
    expect_marks(p, {ny({2024, 6, 7}, 9, 30, -4), ny({2024, 6, 7}, 18, 0, -4), ny({2024, 6, 8}, 9, 30, -4),
                     ny({2024, 6, 8}, 18, 0, -4), ny({2024, 6, 9}, 9, 30, -4), ny({2024, 6, 9}, 18, 0, -4),
                     ny({2024, 6, 10}, 9, 30, -4)});
    const double fri_last = x_at(l, ny({2024, 6, 7}, 16, 55, -4)), sun_first = x_at(l, ny({2024, 6, 9}, 18, 0, -4));
    EXPECT_EQ(p.marks[0].x, x_at(l, ny({2024, 6, 7}, 9, 30, -4)));
    // Friday 18:00, both Saturday times and Sunday 09:30 have no bar of their own. Since
    // expect_marks already requires rising x, the four get separate places, in time order, between
    // two neighbouring bars.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_GT(p.marks[i].x, fri_last) << i;
        EXPECT_LT(p.marks[i].x, sun_first) << i;
    }
    EXPECT_EQ(p.marks[5].x, sun_first);
}

TEST_F(Sessions, NewestBarAtEightAndAtTwenty) {
    const double since = ny({2024, 6, 7}, 8, 0, -4);
    const SessionPass eve = run(load(*et, since, ny({2024, 6, 11}, 20, 0, -4)));
    ASSERT_EQ(eve.action, SessionPass::Action::draw);
    // At 20:00 both of that date's times have passed, so its 18:00 is the last marker and its
    // 09:30 the one before.
    EXPECT_EQ(eve.marks.back().epoch, ny({2024, 6, 11}, 18, 0, -4));
    EXPECT_EQ(eve.marks[eve.marks.size() - 2].epoch, ny({2024, 6, 11}, 9, 30, -4));

    const SessionPass morning = run(load(*et, since, ny({2024, 6, 11}, 8, 0, -4)));
    ASSERT_EQ(morning.action, SessionPass::Action::draw);
    EXPECT_EQ(morning.marks.back().epoch, ny({2024, 6, 10}, 18, 0, -4)) << "that date's 09:30 and 18:00 are later";
}

TEST_F(Sessions, EachDayKeepsItsOwnOffsetAcrossTheChanges) {
    // 10 March 2024 and 3 November 2024: the Sunday changes at 02:00.
    expect_marks(run(load(*et, ny({2024, 3, 7}, 12, 0, -5), ny({2024, 3, 11}, 10, 0, -4))),
                 {ny({2024, 3, 8}, 9, 30, -5), ny({2024, 3, 8}, 18, 0, -5), ny({2024, 3, 9}, 9, 30, -5),
                  ny({2024, 3, 9}, 18, 0, -5), ny({2024, 3, 10}, 9, 30, -4), ny({2024, 3, 10}, 18, 0, -4),
                  ny({2024, 3, 11}, 9, 30, -4)});
    // Here the offset goes from -4 to -5, so 09:30 is 13:30 UTC on Friday but 14:30 UTC on Sunday
    // and Monday. One offset for the whole span would put some markers an hour off.
    expect_marks(run(load(*et, ny({2024, 10, 31}, 12, 0, -4), ny({2024, 11, 4}, 10, 0, -5))),
                 {ny({2024, 11, 1}, 9, 30, -4), ny({2024, 11, 1}, 18, 0, -4), ny({2024, 11, 2}, 9, 30, -4),
                  ny({2024, 11, 2}, 18, 0, -4), ny({2024, 11, 3}, 9, 30, -5), ny({2024, 11, 3}, 18, 0, -5),
                  ny({2024, 11, 4}, 9, 30, -5)});
}

TEST_F(Sessions, ShortSpanHasNoMarkerAndBadTimesHideAll) {
    const Loaded noon = load(*et, ny({2024, 6, 11}, 12, 0, -4), ny({2024, 6, 11}, 14, 0, -4));
    const SessionPass none = run(noon);
    EXPECT_EQ(none.action, SessionPass::Action::draw);
    // No 09:30 or 18:00 lies between 12:00 and 14:00. The result is still draw, with an empty
    // list, which differs from unchanged and from hide_all.
    EXPECT_TRUE(none.marks.empty());

    Loaded nine = noon;
    nine.rt.resize(9);
    // Rows hold six values each, so bars and times are both cut to nine. Their lengths still
    // agree, and the small number of bars alone causes the hiding.
    nine.ohlc.data.resize(9 * 6);
    std::vector<double> one_more = noon.rt;
    // The extra time is finite and later than the last one, so only the length mismatch can
    // trigger the result.
    one_more.push_back(one_more.back() + 60);
    std::vector<double> nan_time = noon.rt;
    nan_time[3] = std::nan("");
    EXPECT_EQ(run(nine).action, SessionPass::Action::hide_all);
    EXPECT_EQ(session_marks(false, noon.ohlc.view(), &one_more, et).action, SessionPass::Action::hide_all);
    EXPECT_EQ(session_marks(false, noon.ohlc.view(), &nan_time, et).action, SessionPass::Action::hide_all);
    EXPECT_EQ(session_marks(false, noon.ohlc.view(), nullptr, et).action, SessionPass::Action::hide_all);
    // Focus mode and no bars change nothing.
    EXPECT_EQ(session_marks(true, noon.ohlc.view(), &noon.rt, et).action, SessionPass::Action::unchanged);
    EXPECT_EQ(session_marks(false, std::nullopt, &noon.rt, et).action, SessionPass::Action::unchanged);
}

TEST(SessionsNoZone, WithoutTheDatabaseNothingChanges) {
    common::set_zone_database_disabled(true);
    const auto et = common::TimeZone::new_york();
    // The switch is shared by the whole process. It is turned back before the first expectation,
    // so the database is available again to later tests whatever the outcome here.
    common::set_zone_database_disabled(false);
    EXPECT_FALSE(et);
    BarTable ohlc;
    std::vector<double> rt;
    // 600 one-minute bars run from 09:00 to 18:59 and take in both 09:30 and 18:00. There would be
    // markers to draw, so unchanged comes from the zone and not from an empty span.
    for (int i = 0; i < 600; ++i) {
        ohlc.data.insert(ohlc.data.end(), {i * 60.0, 1, 1, 1, 1, 1});
        rt.push_back(ny({2024, 6, 11}, 9, 0, -4) + i * 60.0);
    }
    EXPECT_EQ(session_marks(false, ohlc.view(), &rt, et).action, SessionPass::Action::unchanged);
    // No fixed-offset stand-in either.
    EXPECT_EQ(session_marks(false, ohlc.view(), &rt, common::TimeZone::fixed(-18000, "EST")).action,
              SessionPass::Action::unchanged);
    // Bad real times still hide the lines.
    rt.pop_back();
    // With 599 times for 600 rows the answer is hide_all even though et is empty: the check of the
    // times takes precedence over the missing zone.
    EXPECT_EQ(session_marks(false, ohlc.view(), &rt, et).action, SessionPass::Action::hide_all);
}

}  // namespace
