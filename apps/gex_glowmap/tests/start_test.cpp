/*
 * Runs check_start over a table of environments: a bad value must throw an exception whose text
 * holds the variable's name, and a good one must return the expected run time. The market's
 * registry is loaded from an environment of its own, so a case's variables reach check_start
 * alone.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include "apps/gex_glowmap/start.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::TempDir;

// Each setting desk 1 meets after its module's load, refused at start by name or let through.
TEST(GlowmapStart, SettingsReadLaterAreRefusedAtStartByName) {
    TempDir base;
    struct Case {
        const char* market;
        common::MapEnv env;
        const char* refused;  // the variable named, or nullptr
        std::optional<double> run_s = std::nullopt;
    };
    // The TL_SIM_ refusals rest on a build with TARSEL_WITH_PANELS, as check_start reads those
    // settings only under that macro.
    const Case cases[] = {
        {"NQ", {}, nullptr},
        {"NQ", {{"GEX_PORTS2", " 9211,,8771 "}, {"GEX_RUN_S", " 75 "}}, nullptr, 75.0},
        {"NQ", {{"GEX_PORTS2", ""}}, nullptr},
        {"NQ", {{"GEX_PORTS2", "abc,9211"}}, "GEX_PORTS2"},
        {"NQ", {{"GEX_PORTS2", "9211,1.5"}}, "GEX_PORTS2"},
        {"NQ", {{"GEX_PORTS2", "9211, ,8771"}}, "GEX_PORTS2"},
        {"NQ", {{"GEX_PORTS2", "abc"}, {"QW_MOCK", "1"}}, nullptr},  // the mock feed reads no port list
        {"ES", {{"GEX_PORTS2", "abc"}}, nullptr},                     // nor a market without it
        {"NQ", {{"TL_SIM_CONTRACTS", "0"}}, "TL_SIM_CONTRACTS"},
        {"NQ", {{"TL_SIM_CONTRACTS", "five"}}, "TL_SIM_CONTRACTS"},
        {"NQ", {{"TL_SIM_BAL", "lots"}}, "TL_SIM_BAL"},
        {"NQ", {{"GEX_RUN_S", "abc"}}, "GEX_RUN_S"},
        {"NQ", {{"GEX_RUN_S", "-5"}}, "GEX_RUN_S"},
        {"NQ", {{"GEX_RUN_S", ""}}, nullptr},
    };
    for (const auto& c : cases) {
        const auto ti = tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", c.market}}, base.path());
        SCOPED_TRACE(std::string(c.market) + " " + (c.refused ? c.refused : "accepted"));
        try {
            const auto run_s = gex_glowmap::check_start(c.env, ti);
            EXPECT_EQ(c.refused, nullptr) << "started";
            EXPECT_EQ(run_s, c.run_s);
        } catch (const std::exception& e) {
            // ASSERT leaves the test on an unexpected throw; with EXPECT the next line would pass
            // a null pointer to find.
            ASSERT_NE(c.refused, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
        }
    }
}

}  // namespace
