/*
 * Checks how a market, its port and its data directory are resolved from the environment, and that
 * the constant tables hold the expected numbers. The resolution tests hand load an EnvMap and a
 * temporary directory, so they never touch registry() or the process environment. Bad input must
 * surface as RegistryError, while the table tests read the lookups directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "registry/tarsel_instruments.h"
#include "testing/env_map.h"
#include "testing/temp_dir.h"

using tarsel_instruments::load;
using tarsel_instruments::RegistryError;
using testing_support::EnvMap;
using testing_support::TempDir;

namespace {

struct Case {
    const char* instrument;  // nullptr: unset
    const char* port;        // nullptr: unset
    const char* code;
    int want_port;
    const char* subdir;  // "" for the base directory
};

TEST(Registry, MarketPortAndDirectoryFromTheEnvironment) {
    // The rows vary case, surrounding blanks, and unset, empty and unknown codes. CL has no
    // record, so it must land on NQ with port 8770 and the base directory.
    const Case cases[] = {
        {nullptr, nullptr, "NQ", 8770, ""},
        {"NQ", nullptr, "NQ", 8770, ""},
        {"nq", nullptr, "NQ", 8770, ""},
        {"  nq\t", nullptr, "NQ", 8770, ""},
        {"", nullptr, "NQ", 8770, ""},
        {"   ", nullptr, "NQ", 8770, ""},
        {" es ", nullptr, "ES", 8780, "es"},
        {"Es", nullptr, "ES", 8780, "es"},
        {"gc", nullptr, "GC", 8790, "gc"},
        {"CL", nullptr, "NQ", 8770, ""},
        {"GC", "8771", "GC", 8771, "gc"},
        {"GC", "  8771 ", "GC", 8771, "gc"},
        {"NQ", "65535", "NQ", 65535, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instrument ? c.instrument : "<unset>") + " / " + (c.port ? c.port : "<unset>"));
        // Each case gets a fresh directory: the NQ rows assert that theirs is empty, which a
        // directory left by an ES or GC row would break.
        TempDir base;
        EnvMap env;
        // A null leaves the variable unset, a different input from the empty text that other rows
        // set.
        if (c.instrument) env.set("TARSEL_INSTRUMENT", c.instrument);
        if (c.port) env.set("QW_PORT", c.port);
        const auto r = load(env, base.path());
        EXPECT_EQ(r.CODE, c.code);
        EXPECT_EQ(r.I.code, c.code);
        EXPECT_EQ(r.IS_NQ, std::string(c.code) == "NQ");
        EXPECT_EQ(r.PORT, c.want_port);
        // The market's own port stays in the record whatever QW_PORT says.
        EXPECT_EQ(r.I.port, tarsel_instruments::find_instrument(c.code)->port);
        if (std::string(c.subdir).empty()) {
            EXPECT_EQ(r.DATA_DIR, base.path());
            EXPECT_TRUE(std::filesystem::is_empty(base.path())) << "NQ creates nothing";
        } else {
            EXPECT_EQ(r.DATA_DIR, base.path() / c.subdir);
            EXPECT_TRUE(std::filesystem::is_directory(r.DATA_DIR));
        }
    }
}

TEST(Registry, ExistingMarketDirectoryIsAccepted) {
    TempDir base;
    // The directory is there before the load, as on a second start with the same base; load must
    // take it as it is.
    std::filesystem::create_directory(base.path() / "es");
    EXPECT_EQ(load(EnvMap{{"TARSEL_INSTRUMENT", "ES"}}, base.path()).DATA_DIR, base.path() / "es");
}

TEST(Registry, BadPortOrUnusableDirectoryStopsTheLoad) {
    TempDir base;
    // The texts fail at different points of parse_port: blanks trim to nothing, "87a0" and
    // "8770.0" stop before the end, and 0, -1 and 65536 parse but leave the range. 4294975066 is
    // 2^32 + 7770, so cutting it to 32 bits before the range test would let it pass as port 7770.
    for (const char* port : {"", "  ", "87a0", "abc", "8770.0", "0", "-1", "65536", "4294975066"}) {
        SCOPED_TRACE(port);
        EXPECT_THROW(load(EnvMap{{"QW_PORT", port}}, base.path()), RegistryError);
    }
    // A file where the ES directory should be.
    testing_support::write_text(base.path() / "es", "x");
    EXPECT_THROW(load(EnvMap{{"TARSEL_INSTRUMENT", "ES"}}, base.path()), RegistryError);
}

TEST(Registry, CustomerSwitchTurnsTheProxyChainOffOnlyForExactlyOne) {
    TempDir base;
    // The NQ record has proxy_chain true, so false can only come from the switch.
    EXPECT_FALSE(load(EnvMap{{"TARSEL_CUSTOMER", "1"}}, base.path()).I.proxy_chain);
    EXPECT_TRUE(tarsel_instruments::find_instrument("NQ")->proxy_chain) << "the table itself is unchanged";
    for (const char* v : {"true", " 1", "1 ", "0"}) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(load(EnvMap{{"TARSEL_CUSTOMER", v}}, base.path()).I.proxy_chain);
    }
    // ES has proxy_chain false in the table; the switch must not turn it on.
    EXPECT_FALSE(load(EnvMap{{"TARSEL_CUSTOMER", "1"}, {"TARSEL_INSTRUMENT", "ES"}}, base.path()).I.proxy_chain);
}

TEST(Registry, TablesHoldEachMarketsFacts) {
    const auto& all = tarsel_instruments::INSTRUMENTS();
    // The size is asserted rather than expected, so a short table ends the test before the
    // indexing below reads past it.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].code, "NQ");
    EXPECT_EQ(all[1].code, "ES");
    EXPECT_EQ(all[2].code, "GC");
    // These three are read by field name from the third, twelfth and last place of their rows,
    // which also checks that the positional rows line up with the struct.
    EXPECT_DOUBLE_EQ(all[0].pts.liq_band, 400.0);
    EXPECT_DOUBLE_EQ(all[1].pts.sc_break, 1.75);
    EXPECT_DOUBLE_EQ(all[2].pts.sim_slip_stop, 0.3);
    EXPECT_DOUBLE_EQ(all[2].tick, 0.1);
    EXPECT_EQ(all[2].px_dec, 1);
    EXPECT_TRUE(all[0].chain2);
    EXPECT_FALSE(all[2].has_0dte);
}

TEST(Registry, PlausibleBandHoldsEveryTradedPriceAndRefusesScaledOrNegatedOnes) {
    // Hides the file-level Case within this test.
    struct Case {
        const char* code;
        double real_px;    // a price the contract trades at
        double real_print; // a large real print
    };
    for (const Case c : {Case{"NQ", 21'000.0, 1'500.0}, Case{"ES", 5'900.0, 8'000.0}, Case{"GC", 2'600.0, 1'500.0}}) {
        const tarsel_instruments::PlausibleBand* b = tarsel_instruments::band_of(c.code);
        ASSERT_NE(b, nullptr) << c.code;
        // The band must reach the instrument record too, where build_instruments copies it.
        EXPECT_DOUBLE_EQ(tarsel_instruments::find_instrument(c.code)->band.px_hi, b->px_hi) << c.code;
        EXPECT_TRUE(b->price_ok(c.real_px)) << c.code;
        // A fifth of the price has to stay inside the band: ES at 5,900 / 5 = 1,180 is far above
        // its lower limit of 60.
        EXPECT_TRUE(b->price_ok(c.real_px / 5.0)) << c.code;
        EXPECT_TRUE(b->size_ok(c.real_print)) << c.code;
        // For ES this is 5,900,000 against an upper limit of 80,000.
        EXPECT_FALSE(b->price_ok(c.real_px * 1000.0)) << c.code;  // a scaled stream
        // 1e-9 is positive but under px_lo. NaN is refused because every ordered comparison with
        // it is false, so a check rewritten as "not below and not above" would let it in.
        for (double bad : {-c.real_px, 0.0, 1e-9, 1e9, -1e9, std::nan(""), HUGE_VAL})
            EXPECT_FALSE(b->price_ok(bad)) << c.code << " " << bad;
        for (double bad : {1e9, -1.0, std::nan("")}) EXPECT_FALSE(b->size_ok(bad)) << c.code << " " << bad;
        // The option side: strikes where the futures trade, option blocks, premiums.
        EXPECT_TRUE(b->strike_ok(c.real_px)) << c.code;
        EXPECT_FALSE(b->strike_ok(c.real_px * 1000.0)) << c.code;
        EXPECT_TRUE(b->opt_size_ok(c.real_print)) << c.code;
        // Zero is a valid premium although it is not a valid price.
        EXPECT_TRUE(b->premium_ok(0.0)) << c.code;
        EXPECT_TRUE(b->premium_ok(c.real_px * 0.1)) << c.code;
        for (double bad : {1e9, -1.0, std::nan("")}) EXPECT_FALSE(b->opt_size_ok(bad)) << c.code << " " << bad;
        for (double bad : {-0.25, c.real_px * 1000.0, std::nan(""), HUGE_VAL})
            EXPECT_FALSE(b->premium_ok(bad)) << c.code << " " << bad;
    }
    // Unlike load, the lookup has no fallback to NQ.
    EXPECT_EQ(tarsel_instruments::band_of("CL"), nullptr);
}

TEST(Registry, PriceFragmentAndLabel) {
    TempDir base;
    const auto nq = load(EnvMap{}, base.path());
    const auto gc = load(EnvMap{{"TARSEL_INSTRUMENT", "GC"}}, base.path());
    EXPECT_EQ(nq.px(30551.25), "NQ <b>30,551.25</b>");
    EXPECT_EQ(nq.px(std::nullopt), "NQ \u2014");
    EXPECT_EQ(nq.px(0.0, false), "NQ \u2014");
    EXPECT_EQ(nq.px(-0.0, true), "NQ \u2014");
    EXPECT_EQ(gc.px(2345.67), "GC <b>2,345.7</b>");
    // Rounding to one decimal carries into a fourth digit, so the comma grouping has to follow the
    // rounded number.
    EXPECT_EQ(gc.px(999.95, false), "GC 1,000.0");
    EXPECT_EQ(gc.px(-1234.5, false), "GC -1,234.5");
    EXPECT_EQ(nq.label("FLOW DESK"), "FLOW DESK");
    EXPECT_EQ(gc.label("FLOW DESK"), "FLOW DESK [GC]");
}

}  // namespace
