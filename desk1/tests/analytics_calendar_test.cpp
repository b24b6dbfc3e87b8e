// The calendar flags: one call per machine-local date, inside the book refresh.
#include <gtest/gtest.h>

#include <stdexcept>

#include "desk1/tests/analytics_fixture.h"
#include "testing/scoped_env.h"

namespace analytics_test {
namespace {

using bridge_feed::BookSide;

// Pins when the calendar flags are fetched and what the stored record then carries, using a fake
// calendar and a clock the tests move by hand. CalRig puts the fake into the config and supplies
// enough bars and depth for the book block to run. The tests keep the same shared calendar, so
// they can change its flags between passes, then compare its list of calls with the cal key of the
// last record. A pass inside the book cache's lifetime proves nothing about the date rule, so the
// clock must first move past a refresh.
BookSide side(int n, int dir) {
    BookSide s;
    for (int i = 0; i < n; ++i) s.push_back({20000.0 + dir * (1.0 + i), 10.0});
    return s;
}

struct FakeCalendar : event_clock::Calendar {
    // The time is recorded before the throw, so a failed call counts too; the list is mutable
    // because this method is const.
    std::vector<std::string> cal_flags(double now) const override {
        calls.push_back(now);
        if (fail) throw std::runtime_error("calendar down");
        return flags;
    }
    std::optional<event_clock::Blackout> blackout(double) const override { return std::nullopt; }
    std::optional<event_clock::NextEvent> next_event(double, double) const override { return std::nullopt; }
    std::vector<std::string> flags;
    bool fail = false;
    mutable std::vector<double> calls;
};

// 2027-01-15 23:59:30 in New York (1,800,000,000 is 03:00 there).
constexpr double LATE = 1'800'000'000.0 + 21 * 3600.0 - 30.0;

struct CalRig : Rig {
    explicit CalRig(std::shared_ptr<FakeCalendar> cal_in, std::string source = "quantower")
        : Rig(std::move(source)), cal(std::move(cal_in)) {
        // The loader is installed just long enough for load() to return the fake, then emptied so
        // that a later load() does not pick up this test's calendar.
        event_clock::set_loader([c = cal] { return c; });
        AnalyticsConfig cfg = ana->config();
        cfg.econ = event_clock::load();
        event_clock::set_loader({});
        ana = std::make_unique<Analytics>(std::move(cfg));
        ohlc = flat_bars(20);
        dom = {side(20, -1), side(20, +1)};
    }
    std::shared_ptr<FakeCalendar> cal;
};

TEST(AnalyticsCalendar, OnceALocalDayAndReplayed) {
    testing_support::LocalZone tz("America/New_York");
    auto cal = std::make_shared<FakeCalendar>();
    cal->flags = {"FOMC", "OPEX"};
    CalRig r(cal);
    // Just before local midnight.
    r.clock.set(LATE);
    r.pass();
    ASSERT_EQ(cal->calls.size(), 1u);
    EXPECT_DOUBLE_EQ(cal->calls[0], r.clock.now()) << "the wall clock at the call";
    EXPECT_EQ(r.last->book.cal.opt(), "FOMC,OPEX");

    cal->flags = {"CPI"};
    r.clock.advance(0.1);
    r.pass();
    EXPECT_EQ(r.last->book.cal.opt(), "FOMC,OPEX") << "replayed from the book cache";
    // Now 0.3 s after the first pass, the book refreshes for real, so the old flags here come from
    // the per-date value and not from the book cache.
    r.clock.advance(0.2);
    r.pass();
    EXPECT_EQ(cal->calls.size(), 1u) << "the same local date";
    EXPECT_EQ(r.last->book.cal.opt(), "FOMC,OPEX");

    r.clock.advance(60.0);  // past local midnight
    r.pass();
    ASSERT_EQ(cal->calls.size(), 2u);
    EXPECT_EQ(r.last->book.cal.opt(), "CPI") << "one flag, no comma";

    // From about 00:00:30 this goes back to 23:58:30 on the earlier date: a changed date is
    // enough, it need not be later.
    r.clock.set(r.clock.now() - 120.0);  // the wall clock set back across midnight
    r.clock.advance(0.3);
    r.pass();
    EXPECT_EQ(cal->calls.size(), 3u) << "any change of the local date refreshes";
    EXPECT_EQ(r.last->book.cal.opt(), "CPI");

    cal->flags.clear();
    r.clock.advance(86400.0);
    r.pass();
    EXPECT_EQ(cal->calls.size(), 4u);
    EXPECT_FALSE(r.last->book.cal.present()) << "no flags today";
}

TEST(AnalyticsCalendar, AFailingCallBlanksTheDay) {
    testing_support::LocalZone tz("America/New_York");
    auto cal = std::make_shared<FakeCalendar>();
    cal->fail = true;
    CalRig r(cal);
    r.pass();
    EXPECT_FALSE(r.last->book.cal.present());
    cal->fail = false;
    cal->flags = {"NFP"};
    // Long enough for a new book refresh, so the missing key shows that the failed call used up
    // the day.
    r.clock.advance(0.3);
    r.pass();
    EXPECT_EQ(cal->calls.size(), 1u) << "not asked again that day";
    EXPECT_FALSE(r.last->book.cal.present());
}

TEST(AnalyticsCalendar, NeverAskedWithoutTheBookBlock) {
    auto cal = std::make_shared<FakeCalendar>();
    cal->flags = {"FOMC"};
    CalRig other(cal, "live");
    other.dom = {};
    other.pass();
    CalRig few(cal);
    few.ohlc = flat_bars(19);
    few.pass();
    CalRig thin(cal);
    // Two levels a side make four sizes, one short of the five the book gate needs.
    thin.dom = {side(2, -1), side(2, +1)};
    thin.pass();
    EXPECT_TRUE(cal->calls.empty());

    Rig none;  // no calendar loaded
    none.ohlc = flat_bars(20);
    none.dom = {side(20, -1), side(20, +1)};
    none.pass();
    EXPECT_FALSE(none.last->book.cal.present());
}

}  // namespace
}  // namespace analytics_test
