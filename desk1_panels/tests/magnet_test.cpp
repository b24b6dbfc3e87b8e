// The magnet fusion's core, stage by stage: helpers, direction score, gamma change, candidates,
// scoring inputs (book, walls, report card, playbook), scoring and the pick.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "desk1_panels/magnet/magnet_core.h"
#include "testing/temp_dir.h"

using namespace tarsel_panels;
using gex_glowmap::GammaLevels;
using gex_glowmap::LiquidityPool;
using gex_glowmap::LiveAnalytics;
using testing_support::TempDir;
using testing_support::write_text;

namespace {

namespace fs = std::filesystem;
using Doc = std::shared_ptr<const common::JsonDocument>;

Doc json(const std::string& text) { return std::make_shared<const common::JsonDocument>(common::parse_json(text)); }

// Writes a file under a fresh modification time, so the cache always sees a new version.
void write_new(const fs::path& p, const std::string& text) {
    static auto t = fs::file_time_type::clock::now() - std::chrono::hours(2);
    t += std::chrono::seconds(1);
    write_text(p, text);
    fs::last_write_time(p, t);
}

std::string show(const std::vector<MagnetCandidate>& c) {
    std::string s;
    for (const auto& x : c) s += "(" + std::to_string(x.price) + " " + std::to_string(x.weight) + " " + x.tag + ") ";
    return s;
}

// One computation's inputs, owning what MagnetInputs points at.
struct Fx {
    double px = 20000.0;
    std::vector<double> ks{20000.0}, g{1e9};
    std::vector<double> vk, vv;
    bool vanna = false;
    GammaLevels L;
    LiveAnalytics lv;
    Doc stats;
    bool hvl_on = false;
    bool crush = false;
    std::optional<double> em_day, em_anchor;
    fs::path dir = "/nonexistent-magnet-dir";
    std::optional<int> hour = 10;
    std::function<bridge_feed::BookLadder()> dom;
    MagnetMemory mem;

    MagnetInputs in() const {
        MagnetInputs i;
        i.gex = MagnetLadder{ks, g};
        if (vanna) i.vanna = MagnetLadder{vk, vv};
        i.em_day = em_day;
        i.em_anchor = em_anchor;
        i.crush = crush;
        i.stats = stats.get();
        i.L = &L;
        i.lv = &lv;
        i.px = px;
        i.hvl_on = hvl_on;
        i.dir = dir;
        i.et_hour = hour;
        i.dom = &dom;
        return i;
    }
    std::vector<MagnetCandidate> cands() {
        const auto ctx = magnet_context(in(), mem);
        if (!ctx) throw std::logic_error("no context");
        return ctx->cands;
    }
};

void expect_cands(const std::vector<MagnetCandidate>& got, const std::vector<MagnetCandidate>& want) {
    ASSERT_EQ(got.size(), want.size()) << show(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].price, want[i].price) << i << ": " << show(got);
        EXPECT_NEAR(got[i].weight, want[i].weight, 1e-12) << i << ": " << show(got);
        EXPECT_EQ(got[i].tag, want[i].tag) << i;
    }
}

class FakeCalendar final : public event_clock::Calendar {
public:
    std::optional<event_clock::Blackout> bo;
    bool throws = false;
    std::vector<std::string> cal_flags(double) const override { return {}; }
    std::optional<event_clock::Blackout> blackout(double) const override {
        if (throws) throw std::runtime_error("calendar down");
        return bo;
    }
    std::optional<event_clock::NextEvent> next_event(double, double) const override { return std::nullopt; }
};

}  // namespace

// ---- Inner helpers ----

TEST(MagnetHelpers, RejectShareFromTheScorecard) {
    struct Case {
        const char* stats;  // null: no scorecard
        double want;
    } cases[] = {
        {nullptr, 0.6},
        {"{}", 0.6},
        {R"({"hvl": null})", 0.6},
        {R"({"hvl": {}})", 0.6},
        {R"({"hvl": {"n": 0, "reject_pct": 90}})", 0.6},
        {R"({"hvl": {"n": null, "reject_pct": 90}})", 0.6},
        {R"({"hvl": {"n": 12}})", 0.6},
        {R"({"hvl": {"n": 12, "reject_pct": 0.0}})", 0.6},
        {R"({"hvl": {"n": 12, "reject_pct": 75.0}})", 0.75},
        {R"({"hvl": {"n": 12, "reject_pct": 100.0}})", 1.0},
        {R"({"flip": {"n": 12, "reject_pct": 100.0}, "_mt": 5.0})", 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stats ? c.stats : "(none)");
        const Doc d = c.stats ? json(c.stats) : nullptr;
        EXPECT_DOUBLE_EQ(_rej(d.get(), "hvl"), c.want);
    }
    for (const char* bad : {R"({"hvl": 5})", R"({"hvl": "x"})", R"({"hvl": {"n": 3, "reject_pct": "high"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(_rej(json(bad).get(), "hvl"), common::JsonError);
    }
}

TEST(MagnetHelpers, RankedSequences) {
    const double prev = 20000.0;
    const std::vector<MagnetScore> near = {{0.9, 20100.0, "a"}, {0.4, prev + 6.0, "b"}, {0.2, prev + 5.9, "c"}, {0.1, prev - 5.9, "d"}};
    std::vector<std::string> got;
    for (const auto& s : _near_prev(near, prev)) got.push_back(s.tag);
    EXPECT_EQ(got, (std::vector<std::string>{"c", "d"}));

    const std::vector<MagnetScore> one = {{0.3, 1.0, "a"}};
    std::vector<double> scores;
    for (double s : _top_scores(one)) scores.push_back(s);
    EXPECT_EQ(scores, std::vector<double>{0.3});

    const double x = 20000.0;
    const std::vector<MagnetScore> ranked = {
        {0.9, x, "pool"}, {0.8, x + 9.9, "HVL"}, {0.7, x + 10.0, "VWAP"}, {0.6, x - 5.0, "pool"}, {0.5, x, "settle"}};
    std::vector<std::string> tags;
    for (const std::string& t : _best_tags(std::span(ranked).first(4), x)) tags.push_back(t);
    EXPECT_EQ(tags, (std::vector<std::string>{"pool", "HVL", "pool"}));

    EXPECT_EQ(_score_key({0.5, 1.0, "a"}), -0.5);
    EXPECT_EQ(_pool_size({110.0, 40.0}), 40.0);
}

// ---- Context ----

TEST(MagnetContext, DirectionScore) {
    struct Case {
        const char* name;
        std::function<void(LiveAnalytics&)> set;
        double want;
    } cases[] = {
        {"nothing", [](LiveAnalytics&) {}, 0.0},
        {"conviction above 1 counts as 1", [](LiveAnalytics& l) { l.mkt_bias = 1.0; l.mkt_bias_conv = 1.5; }, 1.0},
        {"no conviction keeps 45 %", [](LiveAnalytics& l) { l.mkt_bias = 1.0; }, 0.45},
        {"no bias", [](LiveAnalytics& l) { l.mkt_bias_conv = 1.0; }, 0.0},
        {"a lean of 0 shrinks to 72 %", [](LiveAnalytics& l) { l.mkt_bias = 1.0; l.mkt_bias_conv = 1.0; l.x_lean = 0.0; }, 0.72},
        {"lean with beta 0 taken as 1", [](LiveAnalytics& l) { l.x_lean = 0.0005; l.nq_beta = 0.0; }, 0.28 * 0.5},
        {"beta-scaled lean saturates", [](LiveAnalytics& l) { l.x_lean = 0.0005; l.nq_beta = 2.0; }, 0.28},
        {"ES pressure scaled to the index",
         [](LiveAnalytics& l) { l.mkt_bias = 1.0; l.mkt_bias_conv = 1.0; l.es_tide = 100.0; }, 0.85 + 0.15 * 0.17125},
        {"option-tape pressure unscaled", [](LiveAnalytics& l) { l.tide_net = 100.0; }, 0.15 * 0.25},
        {"pressure of exactly 50 is quiet", [](LiveAnalytics& l) { l.idx_tide = 50.0; }, 0.0},
        {"index pressure saturates at 400", [](LiveAnalytics& l) { l.idx_tide = -800.0; }, -0.15},
        {"index pressure wins over the ES one", [](LiveAnalytics& l) { l.idx_tide = 10.0; l.es_tide = 1000.0; }, 0.0},
        {"SMT divergence", [](LiveAnalytics& l) { l.smt = std::int64_t{1}; }, 0.12},
        {"SMT of 0", [](LiveAnalytics& l) { l.mkt_bias = 1.0; l.mkt_bias_conv = 1.0; l.smt = std::int64_t{0}; }, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAnalytics lv;
        c.set(lv);
        EXPECT_NEAR(magnet_direction(lv), c.want, 1e-12);
    }
}

TEST(MagnetContext, ChangeOfTotalGamma) {
    struct Case {
        std::optional<double> prev;
        double total;
        double want;  // from s_eff 0.5
    } cases[] = {
        {std::nullopt, 2e9, 0.5},
        {1e9, 2e9, 0.85 * 0.5 + 0.15},         // dg 0.5 saturates
        {1e9, -1e9, 0.85 * 0.5 - 0.15},        // equal magnitudes, dg -2
        {1e9, 3e8, 0.85 * 0.5 - 0.15},         // dg -0.7
        {1e9, 2e8, 0.5},                       // below a quarter
        {2e8, 1e9, 0.5},
        {1e7, 1.9e7, 0.5},                     // the 1e9 floor keeps small totals quiet
        {1e9, 1.03e9, 0.5},                    // |dg| 0.029
        {1e9, 1.05e9, 0.85 * 0.5 + 0.15 * 12.0 * 0.05 / 1.05},
        {0.0, 1e9, 0.5},
        {1e9, 0.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.prev.value_or(-1)) + " -> " + std::to_string(c.total));
        EXPECT_NEAR(magnet_gamma_blend(0.5, c.prev, c.total), c.want, 1e-12);
    }
}

TEST(MagnetContext, EarlyExitsAndTheGammaMemory) {
    Fx f;
    f.mem._mag_prev_g = 7.0;
    MagnetInputs in = f.in();
    in.gex.reset();
    EXPECT_FALSE(magnet_context(in, f.mem));
    in = f.in();
    in.px.reset();
    EXPECT_FALSE(magnet_context(in, f.mem));
    f.ks.clear();
    f.g.clear();
    EXPECT_FALSE(magnet_context(f.in(), f.mem));
    EXPECT_EQ(f.mem._mag_prev_g, 7.0);

    // Arrays of unequal length fail before the memory moves.
    f.ks = {19990.0, 20010.0};
    f.g = {1e9};
    EXPECT_THROW(magnet_context(f.in(), f.mem), std::invalid_argument);
    f.g = {1e9, 1e9};
    f.vanna = true;
    f.vk = {20100.0};
    EXPECT_THROW(magnet_context(f.in(), f.mem), std::invalid_argument);
    EXPECT_EQ(f.mem._mag_prev_g, 7.0);
    f.vanna = false;

    // First call: no blend; the second compares with it.
    f.mem._mag_prev_g.reset();
    f.lv.mkt_bias = 1.0;
    f.lv.mkt_bias_conv = 1.0;
    f.g = {5e8, 5e8};
    auto ctx = magnet_context(f.in(), f.mem);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->s_eff, 1.0);
    EXPECT_EQ(f.mem._mag_prev_g, 1e9);
    f.g = {1e9, 1e9};
    ctx = magnet_context(f.in(), f.mem);
    EXPECT_NEAR(ctx->s_eff, 0.85 + 0.15, 1e-12);
    EXPECT_TRUE(ctx->pos_regime);
    EXPECT_EQ(ctx->em_s, 45.0);
    EXPECT_EQ(f.mem._mag_prev_g, 2e9);

    f.g = {1e9, -1e9};  // sums to exactly 0: negative
    EXPECT_FALSE(magnet_context(f.in(), f.mem)->pos_regime);
}

TEST(MagnetContext, Candidates) {
    using C = std::vector<MagnetCandidate>;
    struct Case {
        const char* name;
        std::function<void(Fx&)> set;
        C want;
    } cases[] = {
        {"HVL and shelves need the setting",
         [](Fx& f) {
             f.L.hvl = 20050.0;
             f.ks = {19900.0, 20100.0};
             f.g = {5e8, 1e9};
         },
         {}},
        {"HVL in positive gamma", [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; }, {{20050.0, 1.755, "HVL"}}},
        {"HVL at the close",
         [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; f.lv.mins_to_close = 0.0; }, {{20050.0, 2.808, "HVL"}}},
        {"HVL after the close",
         [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; f.lv.mins_to_close = -30.0; }, {{20050.0, 2.808, "HVL"}}},
        {"HVL an hour before the close",
         [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; f.lv.mins_to_close = 60.0; }, {{20050.0, 1.755 * 1.3, "HVL"}}},
        {"HVL two hours before the close",
         [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; f.lv.mins_to_close = 120.0; }, {{20050.0, 1.755, "HVL"}}},
        {"HVL in negative gamma has no close boost",
         [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; f.g = {-1e9}; f.lv.mins_to_close = 0.0; }, {{20050.0, 0.975, "HVL"}}},
        {"a zero total is negative gamma",
         [](Fx& f) { f.hvl_on = true; f.L.hvl = 20050.0; f.g = {0.0}; }, {{20050.0, 0.975, "HVL"}}},
        {"shelves: band ends, five largest, distance and size filters",
         [](Fx& f) {
             f.hvl_on = true;
             // 20310 is outside the band but sets gmax; 20003 is too close; 20250 is the sixth.
             f.ks = {19700.0, 19994.0, 20003.0, 20100.0, 20200.0, 20250.0, 20310.0};
             f.g = {8e8, -6e8, 9e8, 7e8, -5.8e8, 5.2e8, 2e9};
         },
         {{19700.0, 0.85 * 0.4 * 1.25, "γ-shelf"},
          {20100.0, 0.85 * 0.35 * 1.25, "γ-shelf"},
          {19994.0, 0.85 * 0.3 * 0.65, "γ-shelf"},
          {20200.0, 0.85 * 0.29 * 0.65, "γ-shelf"}}},
        {"shelves below a quarter of the largest are skipped",
         [](Fx& f) {
             f.hvl_on = true;
             f.ks = {19900.0, 20100.0};
             f.g = {-2.4e8, -1e9};
         },
         {{20100.0, 0.85 * 1.25, "γ-shelf"}}},
        {"gamma of zeros only has no shelves",
         [](Fx& f) {
             f.hvl_on = true;
             f.ks = {19900.0, 20100.0};
             f.g = {0.0, 0.0};
         },
         {}},
        {"vanna without the banner",
         [](Fx& f) {
             f.vanna = true;
             f.vk = {19950.0, 20004.0, 20100.0, 20200.0, 20290.0};
             f.vv = {4e6, -5e6, 2e6, -1e7, 3e6};
         },
         {{20200.0, 0.28, "vanna"}, {19950.0, 0.8 * 0.4 * 0.35, "vanna"}}},
        {"vanna in a crush toward the net side",
         [](Fx& f) {
             f.vanna = true;
             f.crush = true;
             f.vk = {19950.0, 20004.0, 20100.0, 20200.0, 20290.0};
             f.vv = {4e6, -5e6, 2e6, -1e7, 3e6};  // net negative: the level below is favoured
         },
         {{20200.0, 0.8 * 0.7, "vanna"}, {19950.0, 0.8 * 0.4 * 1.3, "vanna"}}},
        {"vanna in a crush with no net vanna",
         [](Fx& f) {
             f.vanna = true;
             f.crush = true;
             f.vk = {19900.0, 20100.0};
             f.vv = {-5e6, 5e6};
         },
         {{19900.0, 0.8, "vanna"}, {20100.0, 0.8, "vanna"}}},
        {"VWAP stretch over the default move", [](Fx& f) { f.lv.vwap = 20030.0; },
         {{20030.0, 0.55 * (30.0 / 45.0) * 0.55, "VWAP"}}},
        {"VWAP in compression",
         [](Fx& f) {
             f.lv.vwap = 20030.0;
             f.lv.rv = 0.1;
             GammaLevels lv_levels;
             lv_levels.atm_iv = 0.2;
             f.lv.levels = std::make_shared<const GammaLevels>(lv_levels);
         },
         {{20030.0, 0.55 * (30.0 / 45.0) * 1.45, "VWAP"}}},
        {"VWAP without implied volatility", [](Fx& f) { f.lv.vwap = 20030.0; f.lv.rv = 0.1; },
         {{20030.0, 0.55 * (30.0 / 45.0) * 0.55, "VWAP"}}},
        {"VWAP stretch capped, move floored at 20",
         [](Fx& f) { f.lv.vwap = 20100.0; f.lv.em_scalp = 10.0; }, {{20100.0, 0.55 * 1.2 * 0.55, "VWAP"}}},
        {"VWAP exactly 8 away", [](Fx& f) { f.lv.vwap = 20008.0; }, {}},
        {"pools: the largest a side, the first of equals",
         [](Fx& f) {
             f.lv.book.pools_above = std::vector<LiquidityPool>{{20110.0, 40.0}, {20130.0, 40.0}, {20050.0, 10.0}};
             f.lv.book.pools_below = std::vector<LiquidityPool>{{19996.0, 100.0}};
         },
         {{20110.0, 0.5, "pool"}}},
        {"session references",
         [](Fx& f) {
             f.lv.book.onh = 20006.0;
             f.lv.book.onl = 19990.0;
             f.lv.book.pdh = 20200.0;
             f.lv.book.pdl = 0.0;
             f.lv.book.settle = 19993.99;
         },
         {{19990.0, 0.35, "ONL"}, {20200.0, 0.35, "PDH"}, {19993.99, 0.35, "settle"}}},
        {"0DTE walls from the levels only",
         [](Fx& f) {
             f.L.vol_cw = std::optional<double>(20050.0);
             f.L.vol_pw = std::optional<double>(19994.0);
         },
         {{20050.0, 0.55, "0DTE-wall"}}},
        {"every kind in its order",
         [](Fx& f) {
             f.hvl_on = true;
             f.L.hvl = 20400.0;
             f.ks = {20000.0, 20100.0};
             f.g = {1e8, 1e9};
             f.vanna = true;
             f.vk = {19900.0};
             f.vv = {1e6};
             f.lv.vwap = 20030.0;
             f.lv.book.pools_below = std::vector<LiquidityPool>{{19950.0, 5.0}};
             f.lv.book.settle = 20070.0;
             f.L.vol_pw = std::optional<double>(19920.0);
         },
         {{20400.0, 1.755, "HVL"},
          {20100.0, 0.85 * 1.25, "γ-shelf"},
          {19900.0, 0.8 * 0.35, "vanna"},
          {20030.0, 0.55 * (30.0 / 45.0) * 0.55, "VWAP"},
          {19950.0, 0.5, "pool"},
          {20070.0, 0.35, "settle"},
          {19920.0, 0.55, "0DTE-wall"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fx f;
        c.set(f);
        expect_cands(f.cands(), c.want);
    }

    // The setting is read on every call.
    Fx f;
    f.L.hvl = 20050.0;
    EXPECT_TRUE(f.cands().empty());
    f.hvl_on = true;
    EXPECT_EQ(f.cands().size(), 1u);
}

// ---- Scoring inputs ----

TEST(MagnetScoring, BookVacuum) {
    // Asks from 20001 up, one point apart: `n_between` of them at `inside` lots, the rest at 10.
    auto book = [](int levels, int n_between, double inside) {
        bridge_feed::BookSide side;
        for (int i = 0; i < levels; ++i) side.push_back({20001.0 + i, i < n_between ? inside : 10.0});
        return side;
    };
    struct Case {
        const char* name;
        bridge_feed::BookSide side;
        double level;
        double want;
    } cases[] = {
        {"20 levels are too few", book(20, 5, 1.0), 20005.0, 1.0},
        {"thin book in the way", book(21, 5, 1.0), 20005.0, 1.15},
        {"thick book in the way", book(21, 5, 100.0), 20005.0, 0.85},
        {"two levels between", book(21, 5, 1.0), 20002.0, 1.0},
        {"three levels between", book(21, 5, 1.0), 20003.0, 1.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double avg = magnet_book_avg(c.side, 20000.0);
        EXPECT_EQ(magnet_vacuum(&c.side, avg, 20000.0, c.level), c.want);
    }
    EXPECT_EQ(magnet_vacuum(nullptr, 1.0, 20000.0, 20005.0), 1.0);

    // Ratios exactly at the bounds change nothing.
    const bridge_feed::BookSide flat = book(21, 21, 6.0), thick = book(21, 21, 16.0);
    EXPECT_EQ(magnet_vacuum(&flat, 10.0, 20000.0, 20010.0), 1.0);
    EXPECT_EQ(magnet_vacuum(&thick, 10.0, 20000.0, 20010.0), 1.0);
    EXPECT_EQ(magnet_vacuum(&flat, 10.01, 20000.0, 20010.0), 1.15);

    // The mean is of the levels within 150 points, or of all when fewer than 10 are.
    bridge_feed::BookSide side;
    for (int i = 0; i < 10; ++i) side.push_back({20001.0 + i, 2.0});
    for (int i = 0; i < 11; ++i) side.push_back({20200.0 + i, 100.0});
    EXPECT_EQ(magnet_book_avg(side, 20000.0), 2.0);
    side.erase(side.begin());
    EXPECT_DOUBLE_EQ(magnet_book_avg(side, 20000.0), (9 * 2.0 + 11 * 100.0) / 20.0);
    EXPECT_EQ(magnet_book_avg(bridge_feed::BookSide(25, {20001.0, 0.0}), 20000.0), 1.0);
}

TEST(MagnetScoring, WallsInTheWay) {
    struct Case {
        const char* name;
        std::function<void(GammaLevels&)> set;
        const char* stats;
        double level;
        double want;
    } cases[] = {
        {"no walls", [](GammaLevels&) {}, nullptr, 20200.0, 1.0},
        {"a wall 8 points from the level is free", [](GammaLevels& L) { L.call_wall = 20100.0; }, nullptr, 20108.0, 1.0},
        {"8.01 points away it costs", [](GammaLevels& L) { L.call_wall = 20100.0; }, nullptr, 20108.01, 0.67},
        {"a wall at the price", [](GammaLevels& L) { L.call_wall = 20000.0; }, nullptr, 20200.0, 1.0},
        {"a wall beyond the level", [](GammaLevels& L) { L.call_wall = 20300.0; }, nullptr, 20200.0, 1.0},
        {"two walls", [](GammaLevels& L) { L.call_wall = 20100.0; L.hvl = 20050.0; }, nullptr, 20200.0, 0.67 * 0.67},
        {"below the price, scorecard share",
         [](GammaLevels& L) { L.put_wall = 19900.0; L.flip = 0.0; }, R"({"put_wall": {"n": 5, "reject_pct": 100}})", 19800.0, 0.45},
        {"flip", [](GammaLevels& L) { L.flip = 19900.0; }, R"({"flip": {"n": 5, "reject_pct": 20}})", 19800.0, 0.89},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GammaLevels L;
        c.set(L);
        const Doc stats = c.stats ? json(c.stats) : nullptr;
        EXPECT_NEAR(magnet_barrier(L, stats.get(), 20000.0, c.level), c.want, 1e-12);
    }
    GammaLevels L;
    L.call_wall = 20100.0;
    EXPECT_THROW(magnet_barrier(L, json(R"({"call_wall": [1]})").get(), 20000.0, 20200.0), common::JsonError);
}

TEST(MagnetScoring, ReportCardTagWeights) {
    TempDir dir("magnet");
    const fs::path p = dir / "magnet_stats.json";
    struct Case {
        const char* text;
        TagWeights want;
    } cases[] = {
        {R"({"by_tag": {"pool": {"n": 9, "skill_pp": 50}}})", {}},
        {R"({"by_tag": {"pool": {"n": 10, "skill_pp": 100}}})", {{"pool", 1.5}}},
        {R"({"by_tag": {"pool": {"n": 10, "skill_pp": -50}}})", {{"pool", 0.15}}},
        {R"({"by_tag": {"pool": {"n": 10, "skill_pp": null}, "VWAP": {"n": 40, "skill_pp": 10}}})", {{"pool", 0.6}, {"VWAP", 1.0}}},
        {R"({"by_tag": {"a": {"n": 10}, "b": 5, "c": {"n": 10}}})", {{"a", 0.6}}},
        {R"({"by_tag": {"a": {"n": 10}, "b": {"n": 10, "skill_pp": "x"}}})", {{"a", 0.6}}},
        {R"({"by_tag": null})", {}},
        {R"({"all": {"n": 100}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_new(p, c.text);
        Doc cache;
        EXPECT_EQ(magnet_tag_weights(p, cache), c.want);
        EXPECT_TRUE(cache);
    }

    // A malformed rewrite after a good read: no weights, the old card stays cached.
    write_new(p, R"({"by_tag": {"pool": {"n": 10}}})");
    Doc cache;
    EXPECT_EQ(magnet_tag_weights(p, cache).size(), 1u);
    const Doc good = cache;
    write_new(p, R"({"by_tag": )");
    EXPECT_TRUE(magnet_tag_weights(p, cache).empty());
    EXPECT_TRUE(magnet_tag_weights(p, cache).empty());
    EXPECT_EQ(cache, good);
    fs::remove(p);
    EXPECT_TRUE(magnet_tag_weights(p, cache).empty());
    EXPECT_EQ(cache, good);
}

TEST(MagnetScoring, PlaybookHourFactor) {
    TempDir dir("magnet");
    const fs::path p = dir / "playbook.json";
    struct Case {
        const char* text;  // null: no file
        std::optional<int> hour;
        double want;
    } cases[] = {
        {R"({"10": {"n": 7, "eff": 1.0}})", 10, 1.0},
        {R"({"10": {"n": 8}})", 10, 0.95},
        {R"({"10": {"n": 8, "eff": null}})", 10, 0.95},
        {R"({"10": {"n": 8, "eff": 1.0}})", 10, 1.3},
        {R"({"10": {"n": 8, "eff": 0.0}})", 10, 0.8},
        {R"({"10": {"n": 8, "eff": "x"}})", 10, 1.0},
        {R"({"10": 5})", 10, 1.0},
        {R"({"0": {"n": 8, "eff": 1.0}, "24": {"n": 8, "eff": 0.0}})", 0, 1.3},
        {R"({"10": {"n": 8, "eff": 1.0}})", std::nullopt, 1.0},
        {"[]", 10, 1.0},
        {nullptr, 10, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        if (c.text)
            write_new(p, c.text);
        else
            fs::remove(p);
        Doc cache;
        EXPECT_NEAR(magnet_hour_factor(p, c.hour, cache), c.want, 1e-12);
    }
}

// ---- Scoring ----

namespace {

MagnetContext ctx_with(std::vector<MagnetCandidate> cands) {
    MagnetContext c;
    c.px = 20000.0;
    c.total_g = 1e9;
    c.pos_regime = true;
    c.cands = std::move(cands);
    return c;
}

}  // namespace

TEST(MagnetScoring, ScoreOfEachCandidate) {
    const double e = std::exp(1.0);
    struct Case {
        const char* name;
        std::function<void(MagnetContext&, Fx&)> set;
        std::vector<MagnetScore> want;  // best first
    } cases[] = {
        {"direction above and below",
         [](MagnetContext& c, Fx&) {
             c.s_eff = 1.0;
             c.em_s = 50.0;  // kernel width 70
             c.cands = {{19930.0, 1.0, "a"}, {20070.0, 1.0, "b"}};
         },
         {{1.9 / e, 20070.0, "b"}, {0.1 / e, 19930.0, "a"}}},
        {"kernel width floor", [](MagnetContext& c, Fx&) { c.em_s = 30.0; c.cands = {{20055.0, 1.0, "a"}}; },
         {{1.0 / e, 20055.0, "a"}}},
        {"volatility ratio 1.3 keeps the width",
         [](MagnetContext& c, Fx&) { c.vrp = 1.3; c.em_s = 50.0; c.cands = {{20070.0, 1.0, "a"}}; }, {{1.0 / e, 20070.0, "a"}}},
        {"volatility ratio 0.8 keeps the width",
         [](MagnetContext& c, Fx&) { c.vrp = 0.8; c.em_s = 50.0; c.cands = {{20070.0, 1.0, "a"}}; }, {{1.0 / e, 20070.0, "a"}}},
        {"high volatility ratio widens",
         [](MagnetContext& c, Fx&) { c.vrp = 1.31; c.em_s = 50.0; c.cands = {{20094.5, 1.0, "a"}}; }, {{1.0 / e, 20094.5, "a"}}},
        {"low volatility ratio narrows",
         [](MagnetContext& c, Fx&) { c.vrp = 0.79; c.em_s = 50.0; c.cands = {{20052.5, 1.0, "a"}}; }, {{1.0 / e, 20052.5, "a"}}},
        {"reach of 280 points",
         [](MagnetContext& c, Fx&) { c.em_s = 200.0; c.cands = {{20280.0, 1.0, "a"}, {19719.99, 1.0, "b"}}; },
         {{1.0 / e, 20280.0, "a"}}},
        {"day range",
         [](MagnetContext& c, Fx&) {
             c.em_s = 89.285714285714292;  // width 125
             c.em_day = 100.0;
             c.anchor = 20000.0;
             c.cands = {{20125.0, 1.0, "a"}, {20125.01, 1.0, "b"}};
         },
         {{1.0 / e, 20125.0, "a"}}},
        {"no day range without an anchor",
         [](MagnetContext& c, Fx&) {
             c.em_s = 50.0;
             c.em_day = 10.0;
             c.anchor = 0.0;
             c.cands = {{20070.0, 1.0, "a"}};
         },
         {{1.0 / e, 20070.0, "a"}}},
        {"equal scores keep their order",
         [](MagnetContext& c, Fx&) { c.em_s = 50.0; c.cands = {{20070.0, 1.0, "a"}, {20070.0, 2.0, "b"}, {20070.0, 1.0, "c"}}; },
         {{2.0 / e, 20070.0, "b"}, {1.0 / e, 20070.0, "a"}, {1.0 / e, 20070.0, "c"}}},
        {"walls in the way",
         [](MagnetContext& c, Fx& f) {
             c.em_s = 50.0;
             f.L.call_wall = 20030.0;
             c.cands = {{20070.0, 1.0, "a"}};
         },
         {{0.67 / e, 20070.0, "a"}}},
        {"ES walls inside 2 % of the price, agreeing",
         [](MagnetContext& c, Fx& f) {
             c.em_s = 50.0 / 0.7;  // width 100
             c.pos_regime = false;
             gex_glowmap::EsGammaState es;
             es.total = 0.0;  // not positive: agrees with negative gamma
             es.cw_rel = 0.0049;
             es.pw_rel = -0.02;
             es.flip_rel = 0.02;
             f.lv.es_gex = std::make_shared<const gex_glowmap::EsGammaState>(es);
             c.cands.clear();
         },
         {{0.5 * std::exp(-0.98), 20000.0 * 1.0049, "ES-wall"}}},
        {"ES flip, disagreeing",
         [](MagnetContext& c, Fx& f) {
             c.em_s = 50.0 / 0.7;
             c.px = 10000.0;  // 1.99 % of it is within reach
             gex_glowmap::EsGammaState es;
             es.flip_rel = -0.0199;
             f.lv.es_gex = std::make_shared<const gex_glowmap::EsGammaState>(es);
             c.cands.clear();
         },
         {{0.32 * std::exp(-1.99), 10000.0 * (1.0 - 0.0199), "ES-flip"}}},
        {"thin book toward the level",
         [](MagnetContext& c, Fx& f) {
             c.em_s = 50.0;
             c.cands = {{20070.0, 1.0, "a"}, {19930.0, 1.0, "b"}};
             f.dom = [] {
                 bridge_feed::BookLadder b;
                 for (int i = 0; i < 30; ++i) b.asks.push_back({20001.0 + 5 * i, i < 14 ? 1.0 : 10.0});
                 for (int i = 0; i < 30; ++i) b.bids.push_back({19999.0 - i, 5.0});
                 return b;
             };
         },
         {{1.15 / e, 20070.0, "a"}, {1.0 / e, 19930.0, "b"}}},
        {"a failing book keeps vac 1.0",
         [](MagnetContext& c, Fx& f) {
             c.em_s = 50.0;
             c.cands = {{20070.0, 1.0, "a"}};
             f.dom = []() -> bridge_feed::BookLadder { throw std::runtime_error("no bridge"); };
         },
         {{1.0 / e, 20070.0, "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fx f;
        MagnetContext ctx = ctx_with({});
        c.set(ctx, f);
        const auto out = magnet_score(ctx, f.in(), f.mem);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->scored.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(out->scored[i].score, c.want[i].score, 1e-12) << i;
            EXPECT_NEAR(out->scored[i].level, c.want[i].level, 1e-9) << i;
            EXPECT_EQ(out->scored[i].tag, c.want[i].tag) << i;
        }
    }
}

TEST(MagnetScoring, FilesAreReadOnlyWithCandidates) {
    TempDir dir("magnet");
    write_new(dir / "magnet_stats.json", R"({"by_tag": {"wall": {"n": 10, "skill_pp": 22.5}}})");
    write_new(dir / "playbook.json", R"({"10": {"n": 8, "eff": 1.0}})");
    Fx f;
    f.dir = dir.path();

    MagnetContext none = ctx_with({});
    EXPECT_FALSE(magnet_score(none, f.in(), f.mem));
    EXPECT_FALSE(f.mem._mstats);
    EXPECT_FALSE(f.mem._pbk);

    // Everything filtered out: no result, but both caches were refreshed.
    MagnetContext far = ctx_with({{20400.0, 1.0, "pool"}});
    EXPECT_FALSE(magnet_score(far, f.in(), f.mem));
    EXPECT_TRUE(f.mem._mstats);
    EXPECT_TRUE(f.mem._pbk);

    // A key weights every tag that contains it; the playbook widens the kernel by 1.3.
    MagnetContext c = ctx_with({{20091.0, 1.0, "0DTE-wall"}, {20091.0, 1.0, "pool"}});
    c.em_s = 50.0;
    const auto out = magnet_score(c, f.in(), f.mem);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->scored[0].tag, "0DTE-wall");
    EXPECT_NEAR(out->scored[0].score, 1.5 / std::exp(1.0), 1e-12);
    EXPECT_NEAR(out->scored[1].score, 1.0 / std::exp(1.0), 1e-12);
}

// ---- Pick ----

TEST(MagnetPick, ConfidenceReasonBandAndMemory) {
    struct Case {
        const char* name;
        std::vector<MagnetScore> scored;
        std::function<void(MagnetContext&, MagnetMemory&, FakeCalendar&, bool&)> set;
        std::optional<double> target;  // none: no result
        double conf;
        const char* why;
        double band;
    } cases[] = {
        {"one entry, full conviction", {{1.0, 20100.0, "pool"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.conv = 1.0; }, 20100.0, 90.0, "pool", 17.25},
        {"one entry, no conviction", {{1.0, 20100.0, "pool"}}, [](MagnetContext&, MagnetMemory&, FakeCalendar&, bool&) {},
         20100.0, 55.0, "pool", 17.25},
        {"three equal, full conviction", {{1.0, 20100.0, "a"}, {1.0, 20200.0, "b"}, {1.0, 20300.0, "c"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.conv = 1.5; }, 20100.0, 100.0 / 3.0, "a", 17.25},
        {"three equal, no conviction: the floor", {{1.0, 20100.0, "a"}, {1.0, 20200.0, "b"}, {1.0, 20300.0, "c"}},
         [](MagnetContext&, MagnetMemory&, FakeCalendar&, bool&) {}, 20100.0, 20.0, "a", 17.25},
        {"ES agreement capped", {{1.0, 20100.0, "a"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool& es) { c.conv = 2.0 / 3.0; es = true; }, 20100.0, 90.0, "a", 17.25},
        {"leader of exactly 0.05", {{0.05, 20100.0, "a"}}, [](MagnetContext&, MagnetMemory&, FakeCalendar&, bool&) {},
         20100.0, 55.0, "a", 17.25},
        {"weak leader", {{0.0499, 20100.0, "a"}}, [](MagnetContext&, MagnetMemory&, FakeCalendar&, bool&) {}, std::nullopt,
         0, "", 0},
        {"previous pick 8 points away is reached", {{1.0, 20100.0, "a"}, {0.9, 20008.0, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20008.0; }, 20100.0, 55.0 * 1.0 / 1.9,
         "a", 17.25},
        {"8.01 points away it holds", {{1.0, 20100.0, "a"}, {0.9, 20008.01, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20008.01; }, 20008.01, 55.0 * 0.9 / 1.9,
         "b", 0.25 * 45.0 + 0.06 * 8.01},
        {"crossed since the last call", {{1.0, 20100.0, "a"}, {0.9, 20020.0, "b"}},
         [](MagnetContext& c, MagnetMemory& m, FakeCalendar&, bool&) {
             c.px = 20030.0;
             m._mag_pick = 20020.0;
             m._mag_lastpx = 19990.0;
         },
         20100.0, 55.0 / 1.9, "a", 0.25 * 45.0 + 0.06 * 70.0},
        {"last price at the pick", {{1.0, 20100.0, "a"}, {0.9, 20050.0, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) {
             m._mag_pick = 20050.0;
             m._mag_lastpx = 20050.0;
         },
         20100.0, 55.0 / 1.9, "a", 17.25},
        {"an entry 6 points from the pick is not at it", {{1.0, 20200.0, "a"}, {0.9, 20056.0, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20050.0; }, 20200.0, 55.0 / 1.9, "a",
         0.25 * 45.0 + 0.06 * 200.0},
        {"5.99 points is", {{1.0, 20200.0, "a"}, {0.9, 20055.99, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20050.0; }, 20055.99, 55.0 * 0.9 / 1.9, "b",
         0.25 * 45.0 + 0.06 * 55.99},
        {"a leader 1.2 times stronger replaces the pick", {{1.2, 20200.0, "a"}, {1.0, 20050.0, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20050.0; }, 20200.0, 55.0 * 1.2 / 2.2, "a",
         23.25},
        {"1.19 times does not", {{1.19, 20200.0, "a"}, {1.0, 20050.0, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20050.0; }, 20050.0, 55.0 / 2.19, "b", 14.25},
        {"a weak entry at the pick loses", {{0.06, 20200.0, "a"}, {0.0499, 20050.0, "b"}},
         [](MagnetContext&, MagnetMemory& m, FakeCalendar&, bool&) { m._mag_pick = 20050.0; }, 20200.0, 55.0 * 0.06 / 0.1099,
         "a", 23.25},
        {"tags near the pick, once each",
         {{0.9, 20100.0, "pool"}, {0.8, 20109.9, "HVL"}, {0.7, 20110.0, "VWAP"}, {0.6, 20095.0, "pool"}, {0.5, 20100.0, "settle"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.conv = 1.0; }, 20100.0, 37.5, "pool+HVL", 17.25},
        {"cross lean toward the pick", {{1.0, 20100.0, "pool"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.x_lean = 0.0007; }, 20100.0, 55.0, "pool+cross", 17.25},
        {"cross lean away from the pick", {{1.0, 20100.0, "pool"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.x_lean = -0.0009; }, 20100.0, 55.0, "pool", 17.25},
        {"a pick at the price never leans", {{1.0, 20000.0, "pool"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.x_lean = 0.001; }, 20000.0, 55.0, "pool", 11.25},
        {"three tags at most",
         {{1.0, 20100.0, "a"}, {1.0, 20101.0, "b"}, {1.0, 20102.0, "c"}, {1.0, 20103.0, "d"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.x_lean = 0.001; }, 20100.0, 20.0, "a+b+c", 17.25},
        {"hard blackout", {{1.0, 20100.0, "a"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar& cal, bool&) {
             c.conv = -5.0 / 9.0;  // confidence 30
             cal.bo = event_clock::Blackout{"hard", "CPI", 3};
         },
         20100.0, 20.0, "a+ECON", 17.25},
        {"soft blackout", {{1.0, 20100.0, "a"}},
         [](MagnetContext& c, MagnetMemory&, FakeCalendar& cal, bool&) {
             c.conv = 1.0 / 9.0;  // confidence 60
             cal.bo = event_clock::Blackout{"soft", "FOMC", -10};
         },
         20100.0, 45.0, "a+ECON", 17.25},
        {"a failing calendar", {{1.0, 20100.0, "a"}},
         [](MagnetContext&, MagnetMemory&, FakeCalendar& cal, bool&) { cal.throws = true; }, 20100.0, 55.0, "a", 17.25},
        {"band floor", {{1.0, 20000.0, "a"}}, [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.em_s = 20.0; },
         20000.0, 55.0, "a", 8.0},
        {"band cap", {{1.0, 20000.0, "a"}}, [](MagnetContext& c, MagnetMemory&, FakeCalendar&, bool&) { c.em_s = 200.0; },
         20000.0, 55.0, "a", 40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MagnetContext ctx = ctx_with({});
        ctx.vrp = 1.1;
        MagnetMemory mem;
        FakeCalendar cal;
        bool es = false;
        c.set(ctx, mem, cal, es);
        const auto r = magnet_pick(c.scored, es, ctx, &cal, 1.8e9, mem);
        EXPECT_EQ(mem._mag_lastpx, ctx.px);
        if (!c.target) {
            EXPECT_FALSE(r);
            EXPECT_EQ(mem._mag_pick, c.scored.front().level);  // a weak leader is still remembered
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->target, *c.target);
        EXPECT_EQ(mem._mag_pick, *c.target);
        EXPECT_NEAR(r->conf, c.conf, 1e-9);
        EXPECT_EQ(r->why, c.why);
        EXPECT_NEAR(r->band, c.band, 1e-9);
        EXPECT_EQ(r->regime, "P");
        EXPECT_EQ(r->vrp, 1.1);
    }
}

TEST(MagnetPick, WholeFusionKeepsMemoryAcrossCalls) {
    Fx f;
    f.lv.book.pools_above = std::vector<LiquidityPool>{{20060.0, 50.0}};
    f.lv.book.pools_below = std::vector<LiquidityPool>{{19940.0, 50.0}};
    f.lv.mkt_bias = 1.0;
    f.lv.mkt_bias_conv = 1.0;
    auto r = compute_magnet(f.in(), f.mem);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, 20060.0);
    EXPECT_EQ(r->regime, "P");
    EXPECT_EQ(f.mem._mag_pick, 20060.0);
    EXPECT_EQ(f.mem._mag_prev_g, 1e9);

    // The bias turns mildly down: the pick above holds until the level below leads by 20 %.
    f.lv.mkt_bias = -0.05;
    r = compute_magnet(f.in(), f.mem);
    EXPECT_EQ(r->target, 20060.0);
    f.lv.mkt_bias = -0.2;
    r = compute_magnet(f.in(), f.mem);
    EXPECT_EQ(r->target, 19940.0);
    EXPECT_EQ(f.mem._mag_lastpx, 20000.0);

    // Gamma only, no candidates: no result; the gamma memory moves, the pick memory does not.
    Fx bare;
    bare.mem._mag_pick = 5.0;
    EXPECT_FALSE(compute_magnet(bare.in(), bare.mem));
    EXPECT_EQ(bare.mem._mag_prev_g, 1e9);
    EXPECT_EQ(bare.mem._mag_pick, 5.0);
    EXPECT_FALSE(bare.mem._mag_lastpx);
}
