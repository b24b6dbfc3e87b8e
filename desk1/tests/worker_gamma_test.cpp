// The gamma pass: level hold, source band, walls and profile, extras, and the mends where a
// QQQ proxy chain meets the NQ live chain.
#include <gtest/gtest.h>

#include "desk1/tests/worker_fixture.h"

namespace {

using gex_glowmap::_steady;
using gex_glowmap::HoldTable;
using worker_testing::make_table;
using worker_testing::opt_lines;
using worker_testing::Rig;

// Each step feeds one pass's value to the same key and checks what the caller gets back, which may
// be the older, held value.
TEST(Steady, LifecycleOfOneHeldLevel) {
    struct Step {
        std::optional<double> v;
        std::optional<double> want;
    };
    struct Case {
        const char* name;
        double tol;
        std::vector<Step> steps;
    };
    const std::optional<double> none;
    // With tolerance 0 a change needs two sightings. An empty pass neither confirms nor clears a
    // candidate, so 505, none, 505 switches. When 505, 510 and 515 follow one another none is
    // confirmed, and the third differing pass takes 515. With tolerance 0.15 the second sighting
    // need only be close: 10.6 confirms the candidate 10.5, and 10.6 is what is then held.
    const Case cases[] = {
        {"first value held, repeat confirms", 0, {{500, 500}, {500, 500}}},
        {"new strike seen twice switches", 0, {{500, 500}, {505, 500}, {505, 505}}},
        {"a match clears the candidate", 0, {{500, 500}, {505, 500}, {500, 500}, {505, 500}, {505, 505}}},
        {"three differing passes switch to the newest", 0, {{500, 500}, {505, 500}, {510, 500}, {515, 515}}},
        {"gone only on the third empty pass", 0, {{500, 500}, {none, 500}, {none, 500}, {none, none}, {505, 505}}},
        {"an empty pass keeps the candidate", 0, {{500, 500}, {505, 500}, {none, 500}, {505, 505}}},
        {"flip within tolerance keeps the held value", 0.15, {{10.0, 10.0}, {10.15, 10.0}, {9.9, 10.0}}},
        {"flip beyond tolerance on its second close sighting", 0.15, {{10.0, 10.0}, {10.5, 10.0}, {10.6, 10.6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hold carries the whole history of a key, so each case starts with an empty one.
        HoldTable hold;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(_steady(hold, "k", c.steps[i].v, c.tol), c.steps[i].want) << "step " << i;
    }
}

TEST(SourceBand, EntryAndExitBandsIncludeTheirBounds) {
    const gex_glowmap::Settings s;
    struct Case {
        bool was_used;
        std::optional<double> atm;
        bool want;
    };
    // Entering needs 0.06 to 0.45, while staying allows 0.04 to 0.50. 0.47 shows the gap: refused
    // when the chain was not in use, kept when it was, so a volatility hovering near a limit does
    // not flip the source on each pass. Without an ATM volatility the answer is no in both states.
    const Case cases[] = {
        {false, 0.06, true},  {false, 0.0599, false}, {false, 0.45, true}, {false, 0.47, false},
        {true, 0.47, true},   {true, 0.505, false},   {true, 0.04, true},  {true, 0.0399, false},
        {true, std::nullopt, false}, {false, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gex_glowmap::dx_band(c.was_used, c.atm, s), c.want)
            << c.was_used << " " << c.atm.value_or(-1);
}

// ES: the bridge chain is the main chain; in "active" mode it is also the live chain.
struct EsRig : Rig {
    explicit EsRig(const char* mode = "active") : Rig(settings(mode)) {}
    // Static because it runs inside the constructor's call to the base, before the rig exists.
    static gex_glowmap::Settings settings(const char* mode) {
        auto s = base_settings("quantower");
        s.GEX_CHAIN_MODE = mode;
        return s;
    }
    void chain(double iv, int n = 12, bool with_spot = true) {
        // Strikes are 25 apart. The extra open interest sits on the call at i = 3 and the put at i
        // = -2, which puts the walls at 5075 and 4950. Both fit even into the small chain with n =
        // 3.
        feed(opt_lines(5000.0, n, 0.005, iv, [](int i, bool call) { return 1000.0 + (call && i == 3 ? 4000.0 : 0.0) + (!call && i == -2 ? 4000.0 : 0.0); }, with_spot));
    }
};

TEST(GammaChain, BridgeMarketNeedsFifteenQuotesAndASpot) {
    EsRig rig;
    // EXPECT_THROW checks the type alone, so the text is compared in a catch. FAIL() returns from
    // the test rather than throwing, so the handler does not swallow it.
    try {
        rig.core()._gamma();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "ES options chain not streaming yet");
    }
    // Seven strikes with a call and a put each, one quote short of the fifteen.
    rig.chain(0.2, 3);  // 14 quotes
    EXPECT_THROW(rig.core()._gamma(), std::runtime_error);
    rig.chain(0.2, 12);
    const auto f = rig.core()._gamma();
    EXPECT_EQ(f.grid.size(), 480u);
    EXPECT_EQ(f.levels.nq_spot, 5000.0);  // no futures price: the chain's spot, scale 1
    EXPECT_EQ(f.levels.call_wall, 5075.0);
    EXPECT_EQ(f.levels.put_wall, 4950.0);
}

TEST(GammaChain, ActiveModeAnnouncesEachSourceChangeOnce) {
    EsRig rig;
    rig.chain(0.20);
    rig.core()._gamma();
    // A second pass on the same source must add no second announcement.
    rig.core()._gamma();
    EXPECT_TRUE(rig.core().dx_used());
    ASSERT_TRUE(rig.core().dx_lv());
    // 25 strikes with a call and a put each.
    EXPECT_EQ(rig.core().dx_lv()->n, 50);
    EXPECT_FALSE(rig.client->delta_map()->empty());
    // The same strikes priced at 70 % volatility: above the 50 % hold limit, so the chain in use
    // is dropped.
    rig.chain(0.70);
    rig.core()._gamma();
    EXPECT_FALSE(rig.core().dx_used());
    const auto ev = rig.events_copy();
    // Other events may share the list, so only the source lines are compared, in order.
    std::vector<std::string> src;
    for (const auto& e : ev)
        if (e.rfind("GEXSRC", 0) == 0) src.push_back(e);
    EXPECT_EQ(src, (std::vector<std::string>{
                       "GEXSRC now REAL-TIME bridge option chain (dxATM 20%, hold 4-50%)",
                       "GEXSRC now CBOE fallback (live IV out of band) (dxATM 70%, hold 4-50%)"}));
}

TEST(GammaChain, ShadowAndOffModes) {
    EsRig shadow("shadow");
    shadow.chain(0.2);
    // Shadow does the live work, levels and delta map included, without letting it become the
    // source; off does none of it.
    shadow.core()._gamma();
    EXPECT_FALSE(shadow.core().dx_used());
    EXPECT_TRUE(shadow.core().dx_lv());
    EXPECT_FALSE(shadow.client->delta_map()->empty());
    EsRig off("off");
    off.chain(0.2);
    off.core()._gamma();
    EXPECT_FALSE(off.core().dx_lv());
    EXPECT_TRUE(off.client->delta_map()->empty());
    EXPECT_TRUE(off.events_copy().empty() || off.events_copy()[0].rfind("GEXSRC", 0) != 0);
}

// A proxy chain whose gamma is given by exchange gamma: one call or put row per (strike, g).
gex::OptionChainTable exchange_table(const std::vector<std::pair<double, double>>& rows, double spot) {
    gex::OptionChainTable t;
    for (const auto& [k, g] : rows) {
        t.strike.push_back(k);
        t.kind.push_back(g >= 0 ? "call" : "put");
        t.oi.push_back(1.0);
        t.iv.push_back(0.2);
        t.T.push_back(0.05);
        // Solves exchange gamma = gamma * oi * 100 * spot² * 0.01 for gamma, with oi = 1. At spot
        // 500 the divisor is 250000, so g = 3e6 is stored as 12 and comes back as 3e6 in the
        // levels.
        t.cgamma.push_back(std::abs(g) / (100.0 * spot * spot * 0.01));
        t.vol.push_back(0.0);
    }
    return t;
}

struct ProxyRig : Rig {
    ProxyRig() : Rig(settings(), true, "NQ") {}
    static gex_glowmap::Settings settings() {
        auto s = base_settings("quantower");
        // Keeps the bridge's options out, so the levels come from the proxy chain alone.
        s.GEX_CHAIN_MODE = "off";
        return s;
    }
    void price(double px) { feed(fmt::format(R"({{"type":"quote","price":{}}})", px)); }
};

TEST(GammaLevels, WallTiesSecondWallsAndAnEmptyCallSide) {
    ProxyRig rig;
    // The futures price equals the chain's spot, so the scale is 1 and levels can be compared with
    // the strikes as written.
    rig.price(500.0);
    // 505 and 510 tie at 3e6: 505 becomes the wall and 510 the second one. The 9e6 at 500 is the
    // largest of all, yet it is no wall because it lies exactly at spot.
    rig.proxy_chain = {{500.0, exchange_table({{505, 3e6}, {510, 3e6}, {495, -2e6}, {490, -1e6}, {500, 9e6}}, 500.0)}};
    auto f = rig.core()._gamma();
    EXPECT_EQ(f.levels.call_wall, 505.0);
    EXPECT_EQ(f.levels.call_wall_2, 510.0);
    EXPECT_EQ(f.levels.put_wall, 495.0);
    EXPECT_EQ(f.levels.put_wall_2, 490.0);
    EXPECT_EQ(f.levels.hvl_far, 500.0);  // a strike at spot counts for the HVL only
    EXPECT_EQ(f.levels.hvl, 500.0);
    EXPECT_EQ(f.levels.call_wall_val, 3e6);
    EXPECT_EQ(f.levels.regime, "POSITIVE");

    // Spot above every strike: no wall this pass; the held one lasts two passes.
    rig.proxy_chain = {{500.0, exchange_table({{495, -2e6}, {490, -1e6}}, 500.0)}};
    f = rig.core()._gamma();
    // Only the level itself is held. Its value and the second wall describe the present pass,
    // which has no strike above spot, so they read 0 and none.
    EXPECT_EQ(f.levels.call_wall, 505.0);
    EXPECT_EQ(f.levels.call_wall_val, 0.0);
    EXPECT_FALSE(f.levels.call_wall_2);
    f = rig.core()._gamma();
    EXPECT_EQ(f.levels.call_wall, 505.0);
    // The third empty pass in a row drops the level, as in the Steady cases.
    f = rig.core()._gamma();
    EXPECT_FALSE(f.levels.call_wall);
    EXPECT_EQ(f.levels.regime, "NEGATIVE");
    EXPECT_FALSE(f.levels.near_cw);
}

TEST(GammaLevels, LoneStrikeProfileAndEmptyGrid) {
    ProxyRig rig;
    rig.price(500.0);
    // This pass serves only to learn the grid. The next one puts its strike exactly on a grid
    // point; otherwise the peak would fall between two points and not reach the full 4e6.
    rig.proxy_chain = {{500.0, exchange_table({{500, 1e6}}, 500.0)}};
    const auto grid = rig.core()._gamma().grid;
    const double k = grid[240];
    rig.proxy_chain = {{500.0, exchange_table({{k, -4e6}}, 500.0)}};
    const auto f = rig.core()._gamma();
    // The profile holds magnitudes, so a put strike of -4e6 gives +4e6, and the intensity is
    // scaled to a peak of 1.
    EXPECT_EQ(f.dollar[240], 4e6);
    EXPECT_EQ(f.inten[240], 1.0);
    for (int d = 1; d < 20; ++d) {
        EXPECT_LT(f.dollar[240 + d], f.dollar[240 + d - 1]);
        // Equal on both sides up to rounding: the tolerance is 4 on a peak of 4e6.
        EXPECT_NEAR(f.dollar[240 + d], f.dollar[240 - d], 1e-6 * 4e6);
    }
    // No strike within the grid and five sigma: all zeros, no division.
    rig.proxy_chain = {{500.0, exchange_table({{600, 1e6}, {400, -1e6}}, 500.0)}};
    // The grid begins 6.5 % below spot, at 467.5, which leaves 400 far outside. With an all-zero
    // profile there is no peak to scale by, and the intensity must come out as 0 rather than NaN.
    const auto z = rig.core()._gamma();
    for (std::size_t i = 0; i < z.dollar.size(); ++i) ASSERT_EQ(z.inten[i], 0.0);
}

TEST(GammaExtras, LadderBandEdgesAtSpotFiveHundred) {
    for (const double em : {3.0, 4.0}) {
        SCOPED_TRACE(em);
        ProxyRig rig;
        // Set before the first core() call, which is when the config is handed over.
        rig.config.settings.NEARGEX_EM = em;
        rig.price(500.0);
        // The strikes sit on the band's edges and half a point beyond them. At 3.0 the ladder ends
        // 10 points from spot, at 4.0 it reaches 12.5; the edge itself belongs to it, while 510.5
        // and 513 fall out. The gamma of 1 is a filler, as only membership is compared.
        rig.proxy_chain = {{500.0, exchange_table({{489.5, -1}, {490, -1}, {510, 1}, {510.5, 1}, {512.5, 1}, {513, 1}}, 500.0)}};
        const auto f = rig.core()._gamma();
        std::vector<double> ks;
        for (const auto& s : f.levels.strikes) ks.push_back(s[0]);
        if (em == 3.0) EXPECT_EQ(ks, (std::vector<double>{490, 510}));
        else EXPECT_EQ(ks, (std::vector<double>{489.5, 490, 510, 510.5, 512.5}));
        for (const auto& s : f.levels.strikes) EXPECT_EQ(s[2], 0.0);  // no zero-day rows
        ASSERT_TRUE(f.levels.vanna_strikes);
        ASSERT_TRUE(f.levels.smile);
    }
}

TEST(GammaExtras, VolumeWallDriftAgainstAnEntryHalfAnHourOld) {
    ProxyRig rig;
    rig.price(490.0);
    auto t = exchange_table({{497.25, 1e6}, {512.5, 1e6}, {480, -1e6}}, 490.0);
    // One volume per row in the order above: the calls at 497.25 and 512.5, then the put at 480.
    t.vol = {100, 0, 50};
    rig.proxy_chain = {{490.0, t}};
    auto f = rig.core()._gamma();
    EXPECT_EQ(f.levels.vol_cw, std::optional<double>(497.25));
    // No older entry exists yet, so there is nothing to drift from.
    EXPECT_FALSE(f.levels.cw_drift);
    rig.clock.advance(1800.0);
    // All call volume moves from 497.25 to 512.5 while the put side stays, so the call wall drifts
    // by 15.25 and the put wall by 0.
    rig.proxy_chain->second.vol = {0, 100, 50};
    f = rig.core()._gamma();
    EXPECT_EQ(f.levels.vol_cw, std::optional<double>(512.5));
    EXPECT_EQ(f.levels.cw_drift, 15.2);  // 15.25 rounded half to even
    EXPECT_EQ(f.levels.pw_drift, 0.0);
    EXPECT_FALSE(f.levels.vol_src);

    // Without volume and off the live chain: no volume keys at all.
    rig.proxy_chain->second.vol = {0, 0, 0};
    // Unlike the open interest walls, the volume levels are not held over a pass without data.
    f = rig.core()._gamma();
    EXPECT_FALSE(f.levels.gex_tilt);
    EXPECT_FALSE(f.levels.vol_cw);
}

TEST(GammaExtras, PrintVolumeOfTheLiveChainWeighsTheWalls) {
    EsRig rig;
    rig.chain(0.2);
    // The chain ends at 5300, so this print matches none of its strikes and must not count as
    // volume.
    rig.feed(R"({"type":"opttrade","exp":"2023-11-24","k":9995,"cp":"C","px":1,"sz":40,"bid":1,"ask":1.1})");
    auto f = rig.core()._gamma();  // prints only at a strike the chain lacks: no volume keys
    ASSERT_TRUE(rig.core().dx_used());
    EXPECT_FALSE(f.levels.vol_src);
    EXPECT_FALSE(f.levels.gex_tilt);
    // Ten calls against three puts, each traded between its bid and ask: the walls follow the
    // printed strikes, and the larger call side makes the tilt positive.
    rig.feed(R"({"type":"opttrade","exp":"2023-11-24","k":5075,"cp":"C","px":20,"sz":10,"bid":19,"ask":21})");
    rig.feed(R"({"type":"opttrade","exp":"2023-11-24","k":4950,"cp":"P","px":20,"sz":3,"bid":19,"ask":21})");
    f = rig.core()._gamma();
    EXPECT_EQ(f.levels.vol_src, "tape");
    EXPECT_EQ(f.levels.vol_cw, std::optional<double>(5075.0));
    EXPECT_EQ(f.levels.vol_pw, std::optional<double>(4950.0));
    ASSERT_TRUE(f.levels.gex_tilt);
    EXPECT_GT(*f.levels.gex_tilt, 0.0);
}

TEST(GammaExtras, SkewBiasBufferAndNonFiniteSkew) {
    ProxyRig rig;
    rig.price(500.0);
    auto table_with_wing = [](double put_wing) {
        auto t = make_table(500.0, 10, 0.01, 0.05, [](int, bool) { return 100.0; });
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t.kind[i] == "put" && t.strike[i] == 475.0) t.iv[i] = put_wing;
        return t;
    };
    std::vector<double> bias;
    // Six equal skews have no spread, so their bias is 0 instead of a division by zero. The
    // seventh lies far above them and is cut to 1.5.
    for (const double w : {0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 1.0}) {
        rig.proxy_chain = {{500.0, table_with_wing(w)}};
        bias.push_back(rig.core()._gamma().levels.skew_bias);
    }
    EXPECT_EQ(bias, (std::vector<double>{0, 0, 0, 0, 0, 0, 1.5}));  // sd 0 gives 0; far above clips
    EXPECT_EQ(rig.core().skew_buf().size(), 7u);

    rig.proxy_chain = {{500.0, table_with_wing(NAN)}};
    const auto f = rig.core()._gamma();
    EXPECT_FALSE(f.levels.skew_raw);  // counts as none
    EXPECT_EQ(f.levels.skew_bias, 0.0);
    // The NaN was not stored: one in the buffer would turn the mean and spread of later passes
    // into NaN.
    EXPECT_EQ(rig.core().skew_buf().size(), 7u);
}

// NQ: a QQQ proxy chain at 500 beside an NQ live chain at 20000 with the same shape, so every
// level of one maps onto the other at the scale 40.
struct NqRig : Rig {
    NqRig() : Rig(settings(), true, "NQ") {}
    static gex_glowmap::Settings settings() {
        auto s = base_settings("quantower");
        s.GEX_CHAIN_MODE = "active";
        return s;
    }
    // Used for both chains, so their walls fall on the same i: 503.75 and 20150 at i = 3, 497.5
    // and 19900 at i = -2.
    static double oi(int i, bool call) { return 1000.0 + (call && i == 3 ? 4000.0 : 0.0) + (!call && i == -2 ? 4000.0 : 0.0); }
    void setup(double live_iv, bool live_spot = true) {
        proxy_chain = {{500.0, make_table(500.0, 12, 0.0025, 10.0 / 365.0, oi)}};
        feed(opt_lines(20000.0, 12, 0.0025, live_iv, oi, live_spot));
    }
};

TEST(ProxyMends, DivergenceLineConvertsEachSideWithItsOwnFactor) {
    NqRig rig;
    // In shadow mode the levels come from the proxy while the live chain is still worked out, so
    // there are two sides to compare.
    rig.config.settings.GEX_CHAIN_MODE = "shadow";
    rig.feed(R"({"type":"quote","price":20000.0})");
    rig.setup(0.2);
    const auto f = rig.core()._gamma();
    EXPECT_EQ(f.levels.call_wall, 20150.0);  // 503.75 x 40
    std::string line;
    for (const auto& e : rig.events_copy())
        if (e.rfind("GEXDIV", 0) == 0) line = e;
    ASSERT_FALSE(line.empty());
    // The proxy wall 503.75 is multiplied by 40, and the live wall 20150 is already in futures
    // points. One factor for both sides would show a gap of hundreds of thousands of points
    // instead of +0.
    EXPECT_EQ(line.substr(0, line.find(" (NQ pts)")), "GEXDIV dx_n=50  dCW +0  dPW +0  dHVL +0");
    EXPECT_NE(line.find("  dxATM 20.0%"), std::string::npos);
    rig.clock.advance(30.0);  // within a minute: no second line
    rig.core()._gamma();
    int n = 0;
    // The comparison yields a bool, so the sum counts the divergence lines.
    for (const auto& e : rig.events_copy()) n += e.rfind("GEXDIV", 0) == 0;
    EXPECT_EQ(n, 1);
}

TEST(ProxyMends, HoldIsEmptiedWhenThePassChangesPriceSpace) {
    NqRig rig;
    rig.feed(R"({"type":"quote","price":20000.0})");
    rig.setup(0.2);
    auto f = rig.core()._gamma();  // the live chain is adopted: bridge points
    ASSERT_TRUE(rig.core().dx_used());
    EXPECT_EQ(f.levels.call_wall, 20150.0);
    // The live quotes go stale: back on the proxy chain without a source announcement.
    rig.clock.advance(200.0);
    f = rig.core()._gamma();
    EXPECT_FALSE(rig.core().dx_used());
    // The announced source still reads "rt" although the proxy is in use, so the hold cannot be
    // cleared on announcements; it has to follow the price space of the pass itself. A kept 20150
    // would be taken for a proxy strike and scaled to 806000.
    EXPECT_EQ(rig.core().dx_src(), "rt");
    EXPECT_EQ(f.levels.call_wall, 20150.0);  // not 20150 x 40
    EXPECT_EQ(f.levels.put_wall, 19900.0);
}

TEST(ProxyMends, NoFuturesPriceFailsThePassAndNoLiveSpotSkipsTheLiveWork) {
    NqRig rig;
    // No futures quote is fed and the option lines carry no "u", so neither the bridge nor the
    // live chain can supply a price.
    rig.setup(0.2, /*live_spot=*/false);
    try {
        rig.core()._gamma();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "NQ no futures price for the proxy scale");
    }
    // The scale was asked for once as a fallback, and its default holds neither a close nor a
    // ratio.
    EXPECT_EQ(rig.scale_calls, 1);
    EXPECT_FALSE(rig.core().dx_lv());
    EXPECT_TRUE(rig.client->delta_map()->empty());

    // 500 * 40 = 20000.
    rig.scale.scale = 40.0;  // the ratio alone scales the proxy spot
    auto f = rig.core()._gamma();
    EXPECT_EQ(f.levels.nq_spot, 20000.0);
    // With both given, 20100 is taken as it stands and not the 20000 that the ratio would give;
    // the grid moves with it and starts 6.5 % lower, at 18793.5.
    rig.scale.nq = 20100.0;  // the close wins over the ratio
    f = rig.core()._gamma();
    EXPECT_EQ(f.levels.nq_spot, 20100.0);
    EXPECT_DOUBLE_EQ(f.grid.front(), 20100.0 * (1 - 0.065));
}

}  // namespace
