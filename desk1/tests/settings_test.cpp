/*
 * Checks how environment variables become desk settings, and how module loading builds on them.
 * Each case puts variables in an EnvMap, loads the instrument record from it and passes both to
 * make_settings, so the real environment is not touched. Defaults are compared per market, then
 * single overrides, then values that must be refused with a SettingsError naming the variable. The
 * last test runs init_module with loaders that fail, to show which failures are absorbed and which
 * stop the load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desk1/module.h"
#include "desk1/settings.h"
#include "testing/env_map.h"
#include "testing/temp_dir.h"

using gex_glowmap::make_settings;
using gex_glowmap::Settings;
using gex_glowmap::SettingsError;
using testing_support::EnvMap;
using testing_support::TempDir;

namespace {

// A private base directory for one test. The members' order matters: base is built from tmp, so
// tmp must be declared first. Base sits one level down because the replay file's path is formed
// from its parent.
struct Desk {
    TempDir tmp;
    std::filesystem::path base = tmp.path() / "desk";
    Desk() { std::filesystem::create_directories(base); }
    // The instrument record and the settings are read from the same environment and base, so a
    // market chosen in env reaches both.
    Settings make(const EnvMap& env) const {
        return make_settings(env, tarsel_instruments::load(env, base), base);
    }
};

TEST(Settings, DefaultsFollowTheMarketsRegistryRecord) {
    struct Row {
        const char* market;
        double liq_view_band, sweep_pts, dom_range, dom_touch, tgt_range, pool_zone;
        const char* ticker;
        const char* subdir;
    };
    const Row rows[] = {
        {"NQ", 400.0, 7.0, 10.0, 3.0, 90.0, 2.0, "MNQ=F", ""},
        {"ES", 85.0, 1.5, 2.0, 0.75, 20.0, 0.5, "MES=F", "es"},
        {"GC", 45.0, 0.8, 1.0, 0.3, 10.0, 0.2, "MGC=F", "gc"},
    };
    Desk d;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.market);
        const Settings s = d.make(EnvMap{{"TARSEL_INSTRUMENT", r.market}});
        EXPECT_EQ(s.LIQ_VIEW_BAND, r.liq_view_band);
        EXPECT_EQ(s.TL_SWEEP_PTS, r.sweep_pts);
        EXPECT_EQ(s.DOM_RANGE, r.dom_range);
        EXPECT_EQ(s.DOM_TOUCH, r.dom_touch);
        EXPECT_EQ(s.LIQ_TGT_RANGE, r.tgt_range);
        EXPECT_EQ(s.LIQ_POOL_ZONE, r.pool_zone);
        EXPECT_EQ(s.FUT_TICKER, r.ticker);
        // An empty subdir needs its own case: joining a path with an empty one adds a trailing
        // separator, and the result would not compare equal to base.
        const auto dir = std::string(r.subdir).empty() ? d.base : d.base / r.subdir;
        EXPECT_EQ(s.DIR, dir);
        EXPECT_EQ(s.PT_STATUS_JSON, dir / "bot_status.json");
        EXPECT_EQ(s.NEWSRISK_FILE, dir / "news_risk.json");
        EXPECT_EQ(s.TARSEL_EVENTS_LOG, dir / "tarsel_events.log");
        // The replay file sits beside the base directory, the same for every market.
        EXPECT_EQ(s.INTERNAL_PARQUET,
                  d.tmp.path() / "backtest" / "data" / "nq_1min_continuous.parquet");
    }
    // With no variable set at all, the market's own figures are those of NQ, and the remaining
    // defaults are checked once here.
    const Settings s = d.make(EnvMap{});
    EXPECT_EQ(s.SOURCE, "live");
    EXPECT_EQ(s.GAMMA_SEC_LIVE, 5);
    EXPECT_EQ(s.DOM_BANDS, 10);
    EXPECT_TRUE(s.SHOW_LIQ);
    EXPECT_EQ(s.SIM, "");
    EXPECT_EQ(s.SFX, "");
    EXPECT_EQ(s.NEARGEX_EM, 3.0);
    EXPECT_EQ(s.MACRO_MODE, "on");
    EXPECT_EQ(s.PT_TREND_BLOCK, 45.0);
    EXPECT_EQ(s.TL_SWEEP_SZ, 90.0);
    EXPECT_EQ(s.TAPE_MIN_LOTS, 2.0);
    EXPECT_EQ(s.TAPE_BIG_LOTS, 10.0);
    EXPECT_EQ(s.GEX_CHAIN_MODE, "shadow");
    EXPECT_EQ(s.DX_IV_ENTER_LO, 0.06);
    EXPECT_EQ(s.DX_IV_ENTER_HI, 0.45);
    EXPECT_EQ(s.DX_IV_EXIT_LO, 0.04);
    EXPECT_EQ(s.DX_IV_EXIT_HI, 0.50);
}

TEST(Settings, OverridesApplyEachKindsConversion) {
    Desk d;
    // Sets a single variable, so whatever else the result holds is a default.
    auto with = [&](const char* var, const char* value) {
        return d.make(EnvMap{{var, value}});
    };
    // Text settings differ in their cleaning. The source is lowercased but keeps its spaces, while
    // the macro and chain modes are both trimmed and lowercased. An unfamiliar word such as "no"
    // is kept, not turned into "off".
    EXPECT_EQ(with("GEX_SOURCE", "QuanTower").SOURCE, "quantower");
    EXPECT_EQ(with("GEX_SOURCE", " quantower").SOURCE, " quantower") << "not trimmed";
    EXPECT_EQ(with("GEX_MACRO", "  OFF ").MACRO_MODE, "off");
    EXPECT_EQ(with("GEX_MACRO", "no").MACRO_MODE, "no");
    EXPECT_EQ(with("GEX_CHAIN", " Active").GEX_CHAIN_MODE, "active");
    // Only the exact text "1" switches this on. Unset means on, but set to an empty string means
    // off.
    for (const char* v : {"true", "yes", "", " 1", "0"}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(with("GEX_LIQ", v).SHOW_LIQ);
    }
    EXPECT_TRUE(with("GEX_LIQ", "1").SHOW_LIQ);
    EXPECT_EQ(with("GEX_GAMMA_SEC_LIVE", " 7 ").GAMMA_SEC_LIVE, 7);
    EXPECT_EQ(with("GEX_DOM_BANDS", "+12").DOM_BANDS, 12);
    // The variable wins over the market's record, which has 85 for ES.
    EXPECT_EQ(d.make(EnvMap{{"TARSEL_INSTRUMENT", "ES"}, {"GEX_LIQ_BAND", "250"}}).LIQ_VIEW_BAND, 250.0);
    EXPECT_EQ(with("TL_SWEEP_PTS", "1e1").TL_SWEEP_PTS, 10.0);
    EXPECT_EQ(with("GEX_TRENDBLOCK", "\t30\n").PT_TREND_BLOCK, 30.0);
    EXPECT_EQ(with("GEX_DX_IV_EXIT_HI", ".55").DX_IV_EXIT_HI, 0.55);

    // The tag is trimmed but keeps its case. It reaches file names through the suffix, so " B "
    // gives "_B" and bot_status_B.json; a blank tag gives no suffix.
    const Settings b = with("GEX_SIM", " B ");
    EXPECT_EQ(b.SIM, "B");
    EXPECT_EQ(b.SFX, "_B");
    EXPECT_EQ(b.PT_STATUS_JSON.filename(), "bot_status_B.json");
    const Settings blank = with("GEX_SIM", "   ");
    EXPECT_EQ(blank.SIM, "");
    EXPECT_EQ(blank.PT_STATUS_JSON.filename(), "bot_status.json");
    EXPECT_EQ(with("GEX_SIM", "run-2_b").PT_STATUS_JSON.filename(), "bot_status_run-2_b.json");
    // The longest tag accepted; one character more is refused in the next test.
    EXPECT_EQ(with("GEX_SIM", std::string(64, 'x').c_str()).SIM.size(), 64u);
}

TEST(Settings, BadValueStopsTheStartNamingTheVariable) {
    // The rows hold bare pointers, so this string has to outlive them.
    static const std::string LONG_TAG(65, 'x');
    struct Row {
        const char* var;
        const char* value;
    };
    // A number must be consumed to its end, so "5s" and "1,5" fail. The C library's strtod would
    // take "0x10", "nan(1)" and "inf", so accepting whatever it reads is not enough. "99999999999"
    // is a well-formed integer but does not fit 32 bits.
    const Row rows[] = {
        {"GEX_GAMMA_SEC_LIVE", "2.5"}, {"GEX_GAMMA_SEC_LIVE", "5s"}, {"GEX_DOM_BANDS", ""},
        {"GEX_DOM_BANDS", "   "},      {"GEX_DOM_BANDS", "+-3"},     {"GEX_DOM_BANDS", "99999999999"},
        {"GEX_LIQ_BAND", "wide"},      {"GEX_NEARGEX_EM", "1,5"},    {"GEX_TRENDBLOCK", "0x10"},
        {"TL_SWEEP_SZ", "--1"},        {"TL_TAPE_MIN", "nan(1)"},    {"TL_TAPE_BIG", ""},
        {"GEX_LIQ_BAND", "nan"},       {"GEX_LIQ_BAND", "inf"},      {"GEX_LIQ_BAND", "1e999"},
        {"GEX_DX_IV_ENTER_LO", "6%"},
        // The tag goes into a file name.
        {"GEX_SIM", "../x"},           {"GEX_SIM", "a b"},           {"GEX_SIM", "a.b"},
        {"GEX_SIM", "x\\y"},
        // Nor one too long for the lock's and the files' names (a name holds 255 bytes).
        {"GEX_SIM", LONG_TAG.c_str()},
    };
    Desk d;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.var) + "=" + r.value);
        // Caught by hand because the message is checked too; an exception of another type escapes
        // and fails the test.
        try {
            d.make(EnvMap{{r.var, r.value}});
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(r.var), std::string::npos) << e.what();
        }
    }
}

TEST(Settings, NumberConversionAcceptsWhatADecimalReaderDoes) {
    using gex_glowmap::parse_number;
    EXPECT_EQ(parse_number(" -2.5 ", "X"), -2.5);
    EXPECT_EQ(parse_number("+4", "X"), 4.0);
    EXPECT_EQ(parse_number("3.", "X"), 3.0);
    EXPECT_EQ(parse_number("2E-3", "X"), 0.002);
    // Too small a value becomes zero, whereas too large a one throws. A negative zero would pass
    // as well, since it compares equal to 0.0.
    EXPECT_EQ(parse_number("1e-400", "X"), 0.0);
    EXPECT_EQ(parse_number("-0.1e-400", "X"), 0.0);
    // What is not finite is no number a setting can hold.
    for (const char* t : {"1e400", "-1e999", "inf", "-inf", "+Infinity", "nan", "NaN", "-nan"})
        EXPECT_THROW(parse_number(t, "X"), SettingsError) << t;
    EXPECT_EQ(gex_glowmap::parse_int("-7", "X"), -7);
    // Integers take no fraction or exponent, even where the value is whole.
    EXPECT_THROW(gex_glowmap::parse_int("7.0", "X"), SettingsError);
    EXPECT_THROW(gex_glowmap::parse_int("1e3", "X"), SettingsError);
}

TEST(ModuleLoad, OptionalPartsAreAbsorbedAndOrderIsKept) {
    Desk d;
    const EnvMap env;
    const auto ti = tarsel_instruments::load(env, d.base);
    int econ_calls = 0;
    gex_glowmap::ModuleInputs in{env, ti, d.base};
    // Counts its calls through a reference, so the copy given to in2 below adds to the same
    // counter.
    in.load_econ = [&]() -> std::shared_ptr<const event_clock::Calendar> {
        ++econ_calls;
        throw std::runtime_error("no calendar here");
    };
    // Reports failure by an empty optional rather than by throwing; both ways must leave the load
    // standing.
    in.load_zone = [] { return std::optional<common::TimeZone>(); };
    const auto m = gex_glowmap::init_module(in);
    EXPECT_EQ(m.econ, nullptr);
    EXPECT_FALSE(m.ET.has_value()) << "no fixed offset stands in for the zone";
    EXPECT_EQ(econ_calls, 1);
    EXPECT_EQ(m.settings.TARSEL_EVENTS_LOG, d.base / "tarsel_events.log");

    // A bad second-group value stops the load before the calendar is tried.
    const EnvMap bad{{"GEX_TRENDBLOCK", "high"}};
    // The instrument record still comes from the good environment, so the exception can only come
    // from the load itself.
    gex_glowmap::ModuleInputs in2{bad, ti, d.base};
    in2.load_econ = in.load_econ;
    EXPECT_THROW(gex_glowmap::init_module(in2), SettingsError);
    // Still 1: the calendar loader was not reached.
    EXPECT_EQ(econ_calls, 1);

    // With the real loaders: the stand-in calendar is not installed, the zone database is.
    const auto real = gex_glowmap::init_module({env, ti, d.base});
    EXPECT_EQ(real.econ, nullptr);
    EXPECT_TRUE(real.ET.has_value());
}

}  // namespace
