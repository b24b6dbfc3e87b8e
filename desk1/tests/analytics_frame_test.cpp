// The minute sensor frame and the bar log, on a real lab database in a temp directory.
#include <gtest/gtest.h>

#include <stdexcept>

#include "desk1/tests/analytics_fixture.h"
#include "testing/scoped_env.h"

namespace analytics_test {
namespace {

using tarsel_sqlite::Value;

// Checks how a pass turns its record into one database row a minute, and when a completed bar is
// logged beside it. One test calls sensor_frame directly for the column values; the others tick
// the analytics against a real store and read the tables back. Tick times are passed in by hand
// while the fake clock stands still, which separates the minute being decided on from the time
// written. The analytics remembers the last minute and the last bar it logged, so the order of the
// ticks matters.
struct FrameRig : Rig {
    FrameRig() {
        gex_store::Options o;
        o.clock = &clock;
        db = std::make_unique<gex_store::GexStore>(dir.path() / "gex_lab.db", o);
    }
    AnalyticsInputs frame_inputs() {
        auto in = inputs();
        in.db = db.get();
        in.real_ts = &real_ts;
        return in;
    }
    void tick(double epoch, double px = 20000.0) { ana->compute(px, epoch, frame_inputs()); }
    std::vector<tarsel_sqlite::Row> rows(const std::string& sql) { return db->conn.query(sql); }
    // The text goes straight after FROM, so a caller can append a WHERE clause to the table name.
    std::int64_t count(const std::string& table) {
        return std::get<std::int64_t>(rows("SELECT COUNT(*) FROM " + table).at(0).at(0));
    }
    // As a member of the derived rig, the store is destroyed before the base rig's clock it points
    // to.
    std::unique_ptr<gex_store::GexStore> db;
    std::vector<double> real_ts;
};

constexpr double T = 1'800'000'000.0;  // a whole minute

TEST(AnalyticsFrame, FiftySixKeysAndTheComputedColumns) {
    auto lv = std::make_shared<LiveAnalytics>();
    auto g = std::make_shared<GammaLevels>();
    g->call_wall = 20050.0;
    g->put_wall = 19900.0;
    g->hvl = 0.0;
    g->atm_iv = 0.0;
    g->regime = "POSITIVE";
    lv->levels = g;
    lv->vwap = 0.0;
    lv->rv = 0.15;
    lv->book.book_n = std::array<std::int64_t, 2>{12, 9};
    lv->book.iceberg_bid_n = 3;
    auto frame = sensor_frame(*lv, 20000.0);
    EXPECT_EQ(frame.size(), 56u);
    // The three counts add up to 0 only if none of these keys is in the frame.
    EXPECT_EQ(frame.count("ts") + frame.count("news") + frame.count("feed_age"), 0u);
    EXPECT_EQ(frame.at("dist_cw"), Value(50.0)) << "level minus price";
    EXPECT_EQ(frame.at("dist_pw"), Value(100.0)) << "price minus level";
    EXPECT_EQ(frame.at("dist_hvl"), Value()) << "a zero hvl";
    EXPECT_EQ(frame.at("ext_vwap"), Value()) << "a zero vwap";
    // A zero atm_iv is stored as it is, yet vrp divides by it and so becomes null.
    EXPECT_EQ(frame.at("iv"), Value(0.0));
    EXPECT_EQ(frame.at("vrp"), Value()) << "a zero atm_iv";
    EXPECT_EQ(frame.at("book_b"), Value(std::int64_t{12}));
    EXPECT_EQ(frame.at("book_a"), Value(std::int64_t{9}));
    EXPECT_EQ(frame.at("ice_bid_n"), Value(std::int64_t{3}));
    EXPECT_EQ(frame.at("regime"), Value(std::string("POSITIVE")));
    EXPECT_EQ(frame.at("mode"), Value(std::string("terminal")));
    EXPECT_EQ(frame.at("cal"), Value());

    // The record shares this object through lv->levels, so the change reaches the next frame
    // without another assignment.
    g->atm_iv = 0.2;
    lv->vwap = 19990.0;
    lv->book.book_n.reset();
    frame = sensor_frame(*lv, 20000.0);
    EXPECT_EQ(frame.at("vrp"), Value(0.15 / 0.2));
    EXPECT_EQ(frame.at("ext_vwap"), Value(10.0));
    EXPECT_EQ(frame.at("book_b"), Value());
}

TEST(AnalyticsFrame, OneRowAMinuteReadBack) {
    // Stamps are written in local time, so the zone is pinned for the comparisons below.
    testing_support::LocalZone tz("UTC");
    FrameRig r;
    r.ohlc = flat_bars(3);
    // The last bar, at T, is still forming; the newest completed one is at T - 60, and that is the
    // one logged.
    r.real_ts = {T - 120.0, T - 60.0, T};
    r.tick(T + 1.0);
    r.tick(T + 30.0);
    r.tick(T + 59.9);
    EXPECT_EQ(r.count("state_minutes"), 1);
    EXPECT_EQ(r.count("bars_1m"), 1);
    const auto bar = r.rows("SELECT ts,o,h,l,c FROM bars_1m").at(0);
    EXPECT_EQ(bar[0], Value(common::local_stamp(T - 60.0)));
    EXPECT_EQ(bar[2], Value(20001.0));

    const auto row = r.rows("SELECT px,iv,em,book_b,news,feed_age,ts FROM state_minutes").at(0);
    EXPECT_EQ(row[0], Value(20000.0));
    EXPECT_EQ(row[1], Value(0.2));
    EXPECT_EQ(row[2], Value()) << "no bar sections under 20 rows";
    EXPECT_EQ(row[3], Value());
    EXPECT_EQ(row[4], Value());
    EXPECT_EQ(row[5], Value());
    EXPECT_EQ(row[6], Value(common::local_stamp(r.clock.now()))) << "the write time, not the tick's";

    r.tick(T + 60.0);  // the same last completed bar: no second bar row
    EXPECT_EQ(r.count("state_minutes"), 2);
    EXPECT_EQ(r.count("bars_1m"), 1);

    // The minute is compared for being different, not later, so going from T + 60 back to T + 30
    // writes another row.
    r.tick(T + 30.0);  // a tick time stepping back into an earlier minute
    EXPECT_EQ(r.count("state_minutes"), 3);

    // Two bars completed since: only the newest is logged; a replaced history logs again.
    r.real_ts = {T - 120.0, T - 60.0, T, T + 60.0, T + 120.0};
    r.ohlc = flat_bars(5);
    // The bars at T and T + 60 have both completed since the last log, but the count rises by just
    // one.
    r.tick(T + 180.0);
    EXPECT_EQ(r.count("bars_1m"), 2);
    r.real_ts = {T - 120.0, T - 60.0, T};
    r.ohlc = flat_bars(3);
    // The last completed bar is T - 60 again. It differs from the last one logged, T + 60, so it
    // gets a second row.
    r.tick(T + 240.0);
    EXPECT_EQ(r.count("bars_1m"), 3);
    EXPECT_EQ(r.count("bars_1m WHERE ts = '" + common::local_stamp(T - 60.0) + "'"), 2);
}

TEST(AnalyticsFrame, NoDatabaseAndShortBars) {
    FrameRig r;
    auto in = r.frame_inputs();
    in.db = nullptr;
    r.ana->compute(20000.0, T, in);
    EXPECT_FALSE(r.ana->_state_min) << "the stamp stays untouched";

    r.ohlc = flat_bars(1);
    r.real_ts = {T};
    // A single bar is taken as still forming, so the state row is written without a bar row.
    r.tick(T);
    EXPECT_EQ(r.count("state_minutes"), 1);
    EXPECT_EQ(r.count("bars_1m"), 0) << "fewer than two bars";

    // A pass that fails before the frame does not use up the minute.
    r.ana->later_rows = [](LiveAnalytics&, double, double) { throw std::runtime_error("broken"); };
    EXPECT_THROW(r.tick(T + 60.0), std::runtime_error);
    r.ana->later_rows = nullptr;
    // T + 60 and T + 61 fall in the same minute. The row can still be written here because the
    // failed pass never set the minute stamp.
    r.tick(T + 61.0);
    EXPECT_EQ(r.count("state_minutes"), 2);
}

}  // namespace
}  // namespace analytics_test
