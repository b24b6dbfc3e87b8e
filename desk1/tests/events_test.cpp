/*
 * Exercises the event log writer and the reader of the news risk state on files in a temporary
 * directory. The log test starts from a file with one old line, appends through _ev and splits the
 * file back into lines, so a lost, broken or overwritten line changes the count or the text. The
 * news test rewrites one JSON file per row and asks news_risk at a single fixed time, which makes
 * the age limits exact to the second. In both, bad input has to end quietly, with a dropped line
 * or no value.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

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

// "%Y-%m-%dT%H:%M:%S"
bool is_stamp(const std::string& s) {
    // In the pattern d stands for a digit and every other character for itself. Only the shape is
    // tested: a month of 99 would pass.
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold.
        const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(s[i])) != 0 : s[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

TEST(EventsLog, AppendsOneStampedLinePerCall) {
    TempDir dir;
    const auto log = dir / "tarsel_events.log";
    // An existing line shows that _ev appends and does not truncate.
    write_text(log, "old line\n");
    FakeClock clock(1'784'208'665.0);
    _ev(log, "GEXSRC proxy->live", clock);
    _ev(log, std::to_string(42), clock);
    // A line break cannot forge a second stamped line.
    _ev(log, "INTEG feed ok->bad\n2026-07-16T09:31:05 forged", clock);
    std::vector<std::string> lines;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The old line plus three calls. A raw line break in the third message would make it five.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "old line");
    const char* messages[] = {"GEXSRC proxy->live", "42",
                              "INTEG feed ok->bad\\n2026-07-16T09:31:05 forged"};
    for (int i = 0; i < 3; ++i) {
        const std::string& line = lines[i + 1];
        SCOPED_TRACE(line);
        // 19 characters of stamp, one space and at least one of message; the check also keeps the
        // substr calls below in range.
        ASSERT_GT(line.size(), 20u);
        EXPECT_TRUE(is_stamp(line.substr(0, 19)));
        EXPECT_EQ(line.substr(19), std::string(" ") + messages[i]);
    }

    // A missing directory drops the line without a fault.
    EXPECT_NO_THROW(_ev(dir / "missing" / "tarsel_events.log", "lost", clock));
    // The writer must not create the directory either.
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
    // With no ttl_min the lifetime is 90 minutes, limit included: an age of 5400 s counts and 5401
    // does not. A ttl_min of 0 holds for the same second only, and a ts ahead of now counts as
    // fresh. State names are case-sensitive. Numbers may come as strings, even with blanks around
    // them, but null or a date gives no value.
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
        // Removing the file first matters for the row without one, which would otherwise read what
        // an earlier row left behind.
        std::filesystem::remove(file);
        if (!r.json.empty()) write_text(file, r.json);
        EXPECT_EQ(news_risk(file, now).has_value(), r.raised);
    }
    write_text(file, "{\"ts\": " + ts + ", \"state\": \"blackout\", \"headline\": \"<b>CPI</b>\"}");
    const auto nr = news_risk(file, now);
    ASSERT_TRUE(nr);
    EXPECT_EQ(nr->state, "blackout");
    // The markup comes back exactly as written in the file, neither escaped nor stripped.
    EXPECT_EQ(common::get_string(*nr->record, "headline"), "<b>CPI</b>") << "extra keys pass through";
}

}  // namespace
