// The sweep shadow tape and the SIM label with its meters and sparkline.
#include <algorithm>
#include <filesystem>

#include "common/format.h"
#include "sim/tests/rig.h"

namespace sim_testing {
namespace {

struct Shadow : ::testing::Test {
    Rig r;
    void tick(double now, double px = 100.0) { r.sim->_sv2(now, px, r.in.lv, r.in.levels.regime); }
    void sweep(double now, double side = 1, double px = 100.0) {
        r.in.lv.sweep = side;
        tick(now, px);
        r.in.lv.sweep.reset();
    }
    std::string tape() const { return read_text(r.dir / "sweep_v2_shadow.csv"); }
};

TEST_F(Shadow, SpacingAndDepthSampling) {
    sweep(T0);
    sweep(T0 + 59);
    EXPECT_EQ(r.S().sv2.pend.size(), 1u);
    sweep(T0 + 60);
    EXPECT_EQ(r.S().sv2.pend.size(), 2u);

    r.in.lv.depth_topn = 500.0;
    tick(T0 + 100);
    tick(T0 + 100.9);
    EXPECT_EQ(r.S().sv2.hist.size(), 1u);
    r.S().sv2.hist.assign(1800, 1.0);
    tick(T0 + 102);
    EXPECT_EQ(r.S().sv2.hist.size(), 1800u);
    EXPECT_EQ(r.S().sv2.hist.back(), 500.0);
    r.in.lv.depth_topn = 0.0;
    tick(T0 + 104);
    EXPECT_EQ(r.S().sv2.hist.size(), 1800u);
}

TEST_F(Shadow, DepthRatioNeedsOneHundredTwentySamples) {
    r.in.lv.depth_topn = 200.0;
    r.in.lv.sweep_sz = 12.0;
    r.S().sv2.hist.assign(118, 100.0);  // the sweep's own tick adds the 119th
    r.S().sv2.hist_t = T0;
    sweep(T0 + 1);
    EXPECT_EQ(std::get<std::string>(*r.S().sv2.pend.back().get("depth_r")), "");
    r.S().sv2.hist.assign(119, 100.0);
    sweep(T0 + 70);
    EXPECT_EQ(std::get<double>(*r.S().sv2.pend.back().get("depth_r")), 2.0);
    EXPECT_EQ(std::get<double>(*r.S().sv2.pend.back().get("depth")), 200.0);
    EXPECT_EQ(std::get<double>(*r.S().sv2.pend.back().get("ofi")), 0.06);
    r.in.lv.depth_topn.reset();
    sweep(T0 + 140);
    EXPECT_EQ(r.log_lines().back(), "SWEEPV2 fire +12 ofi  depth_r  tod off reg  old 0");
}

TEST_F(Shadow, GradingMarksAndTheTape) {
    r.in.levels.regime = "NEGATIVE";
    r.in.lv.mkt_bias_dir = 1.0;
    r.in.lv.mkt_bias_conv = 0.15;
    r.in.lv.mins_to_close = 200.0;
    sweep(T0, 1, 100.0);
    EXPECT_EQ(r.log_lines().back(), "SWEEPV2 fire +0 ofi  depth_r  tod mid reg NEG old 1");
    r.in.lv.mkt_bias_conv = 0.149;
    sweep(T0 + 75, -1, 104.0);  // the first one's 1-minute mark at 75 s
    tick(T0 + 170, 90.0);       // the second's at 95 s: missed
    tick(T0 + 310, 103.0);      // the first is done at 310 s
    EXPECT_EQ(r.S().sv2.pend.size(), 1u);
    tick(T0 + 410, 95.0);  // the second is done at 335 s: mark missed
    EXPECT_TRUE(r.S().sv2.pend.empty());
    const std::string header =
        "time,side,px,regime,sweep_sz,depth,ofi,depth_r,tod,bias_dir,bias_conv,old_fire,pts_1m,pts_5m,mfe_5m,mae_5m\r\n";
    EXPECT_EQ(tape(), header +
                          "2026-03-10T07:00:00,1,100.0,NEGATIVE,0.0,,,,mid,1,0.15,1,4.0,3.0,4.0,-10.0\r\n"
                          "2026-03-10T07:00:00,-1,104.0,NEGATIVE,0.0,,,,mid,1,0.15,0,,,14.0,0.0\r\n");
    sweep(T0 + 420);
    tick(T0 + 720);
    EXPECT_EQ(tape().find("time,", 10), std::string::npos);  // no second header
}

// A desk that does not write the lab database grades its shadows but appends none: the writer
// logs the same sweeps. Once it writes, its rows go to the tape.
TEST_F(Shadow, OnlyTheLabWriterAppendsTheTape) {
    r.in.logs_rows = false;
    r.step(100.0, T0 - 1);
    sweep(T0);
    tick(T0 + 310);
    EXPECT_TRUE(r.S().sv2.pend.empty()) << "graded and done";
    EXPECT_FALSE(std::filesystem::exists(r.dir / "sweep_v2_shadow.csv"));
    r.in.logs_rows = true;
    r.step(100.0, T0 + 311);
    sweep(T0 + 400);
    tick(T0 + 710);
    const std::string t = tape();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 2) << t;
}

TEST_F(Shadow, TimeOfDayPhases) {
    struct Case {
        std::optional<double> m2c;
        const char* tod;
    };
    const Case cases[] = {{390, "open45"}, {345.5, "open45"}, {345, "mid"},    {15, "close15"},
                          {0, "close15"},  {-1, "off"},       {391, "off"},    {std::nullopt, "off"}};
    double now = T0;
    for (const auto& c : cases) {
        r.in.lv.mins_to_close = c.m2c;
        sweep(now);
        now += 60;
        EXPECT_EQ(std::get<std::string>(*r.S().sv2.pend.back().get("tod")), c.tod) << c.m2c.value_or(-999);
    }
}

TEST(SimLabel, Meters) {
    struct Case {
        double frac;
        int filled;
    };
    const Case cases[] = {{0.25, 2}, {0.75, 4}, {1.0 / 12, 0}, {-0.3, 0}, {1.7, 6}, {0.5, 3}};
    for (const auto& c : cases) {
        std::string expect = "<span style='color:#ff6b6b'>";
        for (int i = 0; i < c.filled; ++i) expect += "█";
        expect += "</span><span style='color:#3a3a4d'>";
        for (int i = c.filled; i < 6; ++i) expect += "░";
        expect += "</span>";
        EXPECT_EQ(_meter(c.frac, 6, "#ff6b6b"), expect) << c.frac;
    }
}

TEST(SimLabel, SparklineFromTheLedger) {
    Rig r;
    r.sim->_load();
    const std::string header = read_text(r.dir / "tarsel_sim_trades.csv");
    auto ledger = [&](const std::vector<std::string>& balances) {
        std::string t = header;
        for (const auto& b : balances) t += "x,aplus,long,1,1,target,5,0,0," + b + ",0,,,,,,,0,0,,,\r\n";
        write_text(r.dir / "tarsel_sim_trades.csv", t);
        r.S()._spark_t.reset();
    };
    ledger({"49000.0"});
    EXPECT_EQ(r.sim->_spark(T0), "");  // two values
    ledger({"49000.0", "51000.0"});
    EXPECT_EQ(r.sim->_spark(T0), "<br><span style='color:#3ce98a'>▁█▄</span>");
    ledger({"49000.0", "", "51000.0"});
    EXPECT_EQ(r.sim->_spark(T0), "<br><span style='color:#3ce98a'>▁█▄</span>");  // an empty cell is skipped
    // Cached for 60 s, whatever the file holds meanwhile.
    ledger({"49000.0", "51000.0"});
    EXPECT_NE(r.sim->_spark(T0), "");
    write_text(r.dir / "tarsel_sim_trades.csv", header);
    EXPECT_NE(r.sim->_spark(T0 + 60), "");
    EXPECT_EQ(r.sim->_spark(T0 + 60.5), "");
    ledger({"50000.0", "oops"});
    EXPECT_EQ(r.sim->_spark(T0), "");
    EXPECT_TRUE(r.S()._spark->empty());
    ledger({"50000.0", "50000.0"});
    EXPECT_EQ(r.sim->_spark(T0), "");  // flat
    std::vector<std::string> many;
    for (int i = 0; i < 45; ++i) many.push_back(common::shortest_repr(60000.0 - i * 100));
    ledger(many);
    const std::string s = r.sim->_spark(T0);
    EXPECT_EQ(s.rfind("<br><span style='color:#ff6b6b'>", 0), 0u);
    EXPECT_EQ(common::code_point_count(s) - common::code_point_count("<br><span style='color:#ff6b6b'></span>"), 32u);
    // A ledger far larger than the tail it is read by: the newest balances alone make the line.
    std::vector<std::string> huge(20'000, "1.0");
    huge.insert(huge.end(), many.begin(), many.end());
    ledger(huge);
    EXPECT_EQ(r.sim->_spark(T0), s);
}

TEST(SimLabel, GoldenLabels) {
    Rig r;
    r.step(20000.0, T0);
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_EQ(r.labels[0],
              "<span style='color:#9a9ab0'>SIM $50k paper</span>  <b style='color:#3ce98a'>$+0.00</b><span "
              "style='color:#7a7a92'> · no trades yet</span> · <span style='color:#7a7a92'>flat</span><br><span "
              "style='color:#7a7a92'>day</span> <b style='color:#3ce98a'>$+0</b> <span style='color:#3ce98a'></span><span "
              "style='color:#3a3a4d'>░░░░░░</span><span style='color:#7a7a92'> halt · trail </span><span "
              "style='color:#3ce98a'></span><span style='color:#3a3a4d'>░░░░░░</span> <b style='color:#3ce98a'>$2,000</b>");

    r.S().stats["wall_fade"] = SetupTally{4, 2, 1234.4};
    r.S().stats["<b>x"] = SetupTally{3, 1, -20.5};
    r.S().bal = 50000.0 + 1234.4 - 20.5;
    r.S().day_pnl = -300.0;
    SimPosition p;
    p.setup = "aplus";
    p.dir_s = "long";
    p.entry = 20000.5;
    p.stop = 19980.5;
    p.target = 20036.5;
    p.contracts = 3;
    r.S().pos = p;
    r.sim->_ui(true, T0 + 1, 20010.0, [&](const std::string& t) { r.labels.push_back(t); });
    ASSERT_EQ(r.labels.size(), 2u);
    EXPECT_EQ(r.labels[1],
              "<span style='color:#9a9ab0'>SIM $50k paper</span>  <b style='color:#3ce98a'>$+1,213.90</b><span "
              "style='color:#7a7a92'> · 7 trades · 43%</span><br><b style='color:#3ce98a'>LONG</b> aplus @ 20,000.50 · "
              "live <b style='color:#3ce98a'>$+57</b> <span style='color:#7a7a92'>stop 19,980 tgt 20,036</span><br><span "
              "style='color:#7a7a92'>day</span> <b style='color:#ff6b6b'>$-300</b> <span style='color:#ffb43d'>███</span><span "
              "style='color:#3a3a4d'>░░░</span><span style='color:#7a7a92'> halt · trail </span><span "
              "style='color:#3ce98a'></span><span style='color:#3a3a4d'>░░░░░░</span> <b style='color:#3ce98a'>$3,214</b><br><span "
              "style='color:#7a7a92'>&lt;b&gt;x:-20(3) wall_fade:+1234(4)</span>");
}

TEST(SimLabel, MarksAndRates) {
    Rig r;
    r.sim->_load();
    std::string last;
    auto ui = [&](double now, double px = 100.0) { r.sim->_ui(true, now, px, [&](const std::string& t) { last = t; }); };
    r.S().stats["aplus"] = SetupTally{8, 1, 0.0};
    r.S().blown_t = 1.0;
    r.S().halted = true;
    ui(T0);
    EXPECT_NE(last.find(" · 8 trades · 12%"), std::string::npos);
    EXPECT_NE(last.find("⚠ BLOWN"), std::string::npos);
    EXPECT_EQ(last.find("HALTED"), std::string::npos);
    SimPosition p;
    p.setup = "aplus";
    p.dir = -1;
    p.dir_s = "short";
    p.entry = 100.0;
    r.S().pos = p;
    ui(T0 + 1, 100.04);  // -0.4 live
    EXPECT_NE(last.find("<b style='color:#ff6b6b'>$-0</b>"), std::string::npos) << last;
    Rig off(common::MapEnv{{"TL_EVAL_RULES", "0"}});
    off.sim->_ui(true, T0, 100.0, [&](const std::string& t) { last = t; });
    EXPECT_EQ(last.find("day</span>"), std::string::npos);
}

}  // namespace
}  // namespace sim_testing
