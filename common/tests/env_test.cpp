/*
 * Runs env_seconds over a table of texts, each set under one name in a fresh MapEnv. Unset, empty
 * and blank text give no value, a plain number gives its seconds with surrounding spaces ignored,
 * and the rest must throw invalid_argument.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "common/env.h"

namespace {

TEST(EnvSeconds, ReadsSecondsAndRefusesAnythingElseByName) {
    struct Case {
        std::optional<std::string> text;
        std::optional<double> seconds;
        // Tells apart the rows without seconds: blank text returns nothing, bad text throws.
        bool refused;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"90", 90.0, false},
        {" 2.5 ", 2.5, false},
        {"0", 0.0, false},
        {"abc", std::nullopt, true},
        {"5s", std::nullopt, true},
        {"1,5", std::nullopt, true},
        {"-1", std::nullopt, true},
        {"inf", std::nullopt, true},
        {"nan", std::nullopt, true},
        {"1e300", std::nullopt, true},  // beyond any timer of whole milliseconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(unset)"));
        common::MapEnv env;
        // Without text the name stays unset, a different input from the empty string.
        if (c.text) env.set("GEX_RUN_S", *c.text);
        if (c.refused) {
            try {
                (void)common::env_seconds(env, "GEX_RUN_S");
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                // Only the variable's name is required in the message; the other wording is free.
                EXPECT_NE(std::string(e.what()).find("GEX_RUN_S"), std::string::npos) << e.what();
            }
        } else {
            EXPECT_EQ(common::env_seconds(env, "GEX_RUN_S"), c.seconds);
        }
    }
}

}  // namespace
