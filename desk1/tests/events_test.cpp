#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "desk1/events.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

using gex_glowmap::_ev;
using gex_glowmap::news_risk;
using testing_support::FakeClock;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

namespace {

TEST(EventsLog, AppendsOneStampedLinePerCall) {
    TempDir dir;
    const auto log = dir / "tarsel_events.log";
    write_text(log, "old line\n");
    FakeClock clock(1'784'208'665.0);
    _ev(log, "GEXSRC proxy->live", clock);
    _ev(log, std::to_string(42), clock);
    // A line break cannot forge a second stamped line.
    _ev(log, "INTEG feed ok->bad\n2026-07-16T09:31:05 forged", clock);
    const std::string text = read_text(log);
    const std::regex want(
        "old line\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d GEXSRC proxy->live\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d 42\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d INTEG feed ok->bad\\\\n2026-07-16T09:31:05 forged\n");
    EXPECT_TRUE(std::regex_match(text, want)) << text;

    // A missing directory drops the line without a fault.
    EXPECT_NO_THROW(_ev(dir / "missing" / "tarsel_events.log", "lost", clock));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(NewsRisk, FreshRaisedStatesOnly) {
    TempDir dir;
    const auto file = dir / "news_risk.json";
    const double now = 1'784'208'665.0;
    const std::string ts = std::to_string(static_cast<long long>(now));
    struct Row {
        std::string json;  // "" with no file
        bool raised;
    };
    const Row rows[] = {
        {"", false},
        {" ", false},
        {"[1, 2]", false},
        {"{\"state\": \"blackout\"", false},
        {"{\"ts\": " + std::to_string(now - 5400) + ", \"state\": \"elevated\"}", true},
        {"{\"ts\": " + std::to_string(now - 5401) + ", \"state\": \"elevated\"}", false},
        {"{\"ts\": " + ts + ", \"ttl_min\": 0, \"state\": \"blackout\"}", true},
        {"{\"ts\": " + std::to_string(now - 1) + ", \"ttl_min\": 0, \"state\": \"blackout\"}", false},
        {"{\"ts\": " + std::to_string(now + 600) + ", \"state\": \"blackout\"}", true},
        {"{\"ts\": " + ts + ", \"state\": \"Blackout\"}", false},
        {"{\"ts\": " + ts + ", \"state\": \"calm\"}", false},
        {"{\"ts\": " + ts + "}", false},
        {"{\"ts\": \" " + ts + " \", \"ttl_min\": \"5\", \"state\": \"elevated\"}", true},
        {"{\"ts\": \"2026-07-16\", \"state\": \"elevated\"}", false},
        {"{\"ts\": null, \"state\": \"elevated\"}", false},
        {"{\"ts\": " + ts + ", \"ttl_min\": null, \"state\": \"elevated\"}", false},
        // Missing ts counts as 0, long past any lifetime.
        {"{\"state\": \"elevated\"}", false},
        {"{\"ts\": NaN, \"state\": \"elevated\"}", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.json);
        std::filesystem::remove(file);
        if (!r.json.empty()) write_text(file, r.json);
        EXPECT_EQ(news_risk(file, now).has_value(), r.raised);
    }
    write_text(file, "{\"ts\": " + ts + ", \"state\": \"blackout\", \"headline\": \"<b>CPI</b>\"}");
    const auto nr = news_risk(file, now);
    ASSERT_TRUE(nr);
    EXPECT_EQ(nr->state, "blackout");
    EXPECT_EQ(common::get_string(*nr->record, "headline"), "<b>CPI</b>") << "extra keys pass through";
}

}  // namespace
