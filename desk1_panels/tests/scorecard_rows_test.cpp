// The scorecard label (wall stats, then the magnet and research fragments) and the THIS HOUR row.
#include <gtest/gtest.h>

#include <QLabel>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "desk1_panels/tests/dock_rig.h"

namespace {

using namespace dock_testing;
namespace fs = std::filesystem;

// Writes a file and gives it the modification time `epoch`.
void write_at(const fs::path& p, const std::string& text, double epoch) {
    // The write has to come first, since writing sets the modification time to the present and
    // would undo the one given here.
    testing_support::write_text(p, text);
    const auto sys = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(epoch)));
    // The file clock may count from a different epoch than the system clock, hence the conversion.
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// Shown only when the file is absent. A file that exists but can't be used gets `unreadable`
// instead.
const std::string HINT =
    "<span style='color:#9a9ab0'>WALL STATS</span>  <span style='color:#7a7a92'>no scorecard yet \xE2\x80\x94 run "
    "reject_stats</span>";
// The hint for a file that is there but cannot be used.
std::string unreadable(const std::string& why) {
    return "<span style='color:#9a9ab0'>WALL STATS</span>  <span style='color:#7a7a92'>unreadable: level_stats.json (" +
           why + ")</span>";
}
const std::string HEAD = "<span style='color:#9a9ab0'>WALL STATS \xC2\xB7 first-touch reject%</span>  ";
const std::string DOT = " \xC2\xB7 ";

// The count is green when `green` is set and grey otherwise; the goal after the slash stays grey.
std::string piece(const std::string& tag, long long n, long long goal, bool green = false) {
    return tag + " <b style='color:" + (green ? "#3ce98a" : "#9a9ab0") + "'>" + std::to_string(n) +
           "</b><span style='color:#7a7a92'>/" + std::to_string(goal) + "</span>";
}
// Expected research fragment. A counter turns green on reaching its goal, so pull 29 is grey and
// pull 30 is green. `capture` is finished markup, appended as it is.
std::string research(long long pull = 0, long long sv2 = 0, long long fade = 0, long long ride = 0,
                     const std::string& capture = "") {
    return "<br><span style='color:#9a9ab0'>RESEARCH</span>  " + piece("pull", pull, 30, pull >= 30) + DOT +
           piece("sv2", sv2, 50, sv2 >= 50) + DOT + piece("fade", fade, 20, fade >= 20) + DOT +
           piece("ride", ride, 20, ride >= 20) + capture;
}
// Built at start-up from `DOT`, so it has to stay below it: constants in one file are initialized
// in the order they are written.
const std::string NO_RESEARCH = research();
// Percentage and count are passed as text, so each case spells out the rounding it expects instead
// of repeating the calculation.
std::string seg(const std::string& tag, const std::string& color, const std::string& pct, const std::string& n) {
    return tag + " <b style='color:" + color + "'>" + pct + "%</b><span style='color:#7a7a92'>(" + n + ")</span>";
}
std::string since(const std::string& s) { return " <span style='color:#7a7a92'>since " + s + "</span>"; }

// ---- Scorecard row ----

TEST(Scorecard, InstallFillsTheRowAndTheFragmentsFollow) {
    // Both files are written before `build`, because the installation itself fills the row. The
    // scorecard has no `hvl` entry, so no HVL segment is expected.
    DockRig rig;
    write_at(rig.file("level_stats.json"),
             R"({"call_wall":{"n":37,"reject_pct":64.3},"put_wall":{"n":29,"reject_pct":51.0},)"
             R"("flip":{"n":12,"reject_pct":41.7},"since":"2026-06-02"})",
             1.7e9);
    write_at(rig.file("magnet_stats.json"), R"({"all": {"n": 50, "skill_pp": -5}})", 1.7e9);
    rig.build();
    EXPECT_EQ(rig.tl().flow.stats_t, rig.clock.now());
    EXPECT_EQ(text_of(rig.tl().scenario.score_lbl),
              HEAD + seg("CW", "#3ce98a", "64", "37") + DOT + seg("PW", "#cfcfe0", "51", "29") + DOT +
                  seg("FLIP", "#ffb43d", "42", "12") + since("2026-06-02") +
                  "<br><span style='color:#9a9ab0'>MAGNET</span> <b style='color:#cfcfe0'>-5pp (n=50)</b>" + NO_RESEARCH);
    // The THIS HOUR row was refreshed too (no playbook yet: the builder hint).
    EXPECT_NE(text_of(rig.tl().scenario.playbook_lbl).find("run the hour-of-day playbook builder"), std::string::npos);
}

TEST(Scorecard, RenderTable) {
    // Colour follows the unrounded percentage: 59.7 prints as 60 but stays neutral, and 44.6
    // prints as 45 but is orange, while exactly 60 is green and exactly 45 neutral. A level with a
    // zero or missing count, or a null entry, is left out; a count without a percentage reads as
    // 0%. `since` is cut to ten characters before it is escaped, so `<b>a&b</b>xyz` loses only
    // `xyz` and no entity is split.
    struct Case {
        const char* json;
        std::string want;  // the label up to the research fragment
    } cases[] = {
        {R"({"call_wall":{"n":5,"reject_pct":60},"put_wall":{"n":5,"reject_pct":45},"hvl":{"n":5,"reject_pct":59.7},)"
         R"("flip":{"n":5,"reject_pct":44.6},"since":"2026-06-02"})",
         HEAD + seg("CW", "#3ce98a", "60", "5") + DOT + seg("PW", "#cfcfe0", "45", "5") + DOT +
             seg("HVL", "#cfcfe0", "60", "5") + DOT + seg("FLIP", "#ffb43d", "45", "5") + since("2026-06-02")},
        {R"({"call_wall":{"n":0,"reject_pct":70},"put_wall":{"reject_pct":70},"hvl":{},"flip":null,"since":"x"})",
         HEAD + since("x")},
        {R"({"hvl":{"n":3}})", HEAD + seg("HVL", "#ffb43d", "0", "3") + since("")},
        {R"({"since":"2026-06-02T09:30:00-07"})", HEAD + since("2026-06-02")},
        {R"({"since":"<b>a&b</b>xyz"})", HEAD + since("&lt;b&gt;a&amp;b&lt;/b&gt;")},
        {R"({})", HEAD + since("")},
        {R"([1,2])", unreadable("not an object")},
        {R"({"call_wall":)", unreadable("invalid JSON at offset 13: Invalid value.")},
    };
    double mt = 1.7e9;
    for (const auto& c : cases) {
        DockRig rig;
        // Built before the file exists, so it is the explicit update below that reads the
        // scorecard.
        rig.build();
        write_at(rig.file("level_stats.json"), c.json, mt += 10);
        _update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet);
        // Only the failure texts close the span directly after WALL STATS; the normal heading goes
        // on with the reject% title. Failure rows stand alone, and normal rows are followed by the
        // research fragment.
        const std::string want = c.want.find("WALL STATS</span>") != std::string::npos ? c.want : c.want + NO_RESEARCH;
        EXPECT_EQ(text_of(rig.tl().scenario.score_lbl), want) << c.json;
    }
}

TEST(Scorecard, CacheAndLostFiles) {
    DockRig rig;
    const fs::path f = rig.file("level_stats.json");
    write_at(f, R"({"hvl":{"n":3,"reject_pct":70}})", 1.7e9);
    rig.build();
    const auto first = rig.tl().flow.stats;
    ASSERT_TRUE(first);
    // The parsed scorecard carries its file's modification time under `_mt`, the value the next
    // update can be checked against.
    EXPECT_EQ(common::get_number(*first, "_mt"), 1.7e9);
    // Same modification time: not parsed again, even with new content.
    write_at(f, R"({"hvl":{"n":4,"reject_pct":70}})", 1.7e9);
    _update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet);
    EXPECT_EQ(rig.tl().flow.stats, first);
    // The 3 comes from the first content; the file now says 4.
    EXPECT_NE(text_of(rig.tl().scenario.score_lbl).find("(3)"), std::string::npos);
    // A new time: parsed.
    write_at(f, R"({"hvl":{"n":4,"reject_pct":70}})", 1.7e9 + 1);
    _update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet);
    EXPECT_NE(rig.tl().flow.stats, first);
    EXPECT_NE(text_of(rig.tl().scenario.score_lbl).find("(4)"), std::string::npos);
    const auto second = rig.tl().flow.stats;
    // Malformed, then deleted: the reason, then the hint alone, the last scorecard kept.
    write_at(f, "[]", 1.7e9 + 2);
    _update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet);
    EXPECT_EQ(text_of(rig.tl().scenario.score_lbl), unreadable("not an object"));
    // The failure replaces the label only. The last good scorecard stays in the state, here and
    // after the deletion below.
    EXPECT_EQ(rig.tl().flow.stats, second);
    fs::remove(f);
    _update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet);
    EXPECT_EQ(text_of(rig.tl().scenario.score_lbl), HINT);
    EXPECT_EQ(rig.tl().flow.stats, second);
}

// A scorecard of the wrong shape is there but unusable: the row says why, never "no scorecard".
TEST(Scorecard, AMalformedScorecardSaysWhyAndKeepsTheSuite) {
    // Each text is valid JSON with one field of the wrong type, paired with the reason the row
    // must give. 1e308 is a number, but far too large to be a count.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"call_wall":5})", "call_wall is not an object"},
        {R"({"hvl":{"n":2,"reject_pct":"high"}})", "hvl.reject_pct is not a number"},
        {R"({"since":7})", "since is not text"},
        {R"({"flip":{"n":"many"}})", "n is not a count"},
        {R"({"flip":{"n":1e308}})", "n is not a count"},
    };
    double mt = 1.7e9;
    for (const auto& [json, why] : bad) {
        SCOPED_TRACE(json);
        // Hides the file-level `HINT` inside this loop: here it is the unreadable text for the
        // current case.
        const std::string HINT = unreadable(why);
        DockRig rig;
        write_at(rig.file("level_stats.json"), json, mt += 10);
        // Has to be paired with `GetCapturedStderr` before the next round, as googletest allows
        // one stderr capture at a time. The empty result shows that the bad file is reported in
        // the row and not on the error stream.
        testing::internal::CaptureStderr();
        rig.build();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(text_of(rig.tl().scenario.score_lbl), HINT);
        // Moves the clock so that the `stats_t` check below can only be met by the second update,
        // not by the installation.
        rig.clock.advance(5.0);
        EXPECT_NO_THROW(_update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet));
        EXPECT_EQ(text_of(rig.tl().scenario.score_lbl), HINT);
        EXPECT_EQ(rig.tl().flow.stats_t, rig.clock.now());
        // An object with a bad field is still stored along with its time, unlike the `[]` in the
        // cache test, which left the earlier scorecard in place.
        ASSERT_TRUE(rig.tl().flow.stats);
        EXPECT_EQ(common::get_number(*rig.tl().flow.stats, "_mt"), mt);
    }
}

#ifndef _WIN32
// A pipe nobody writes where the scorecard belongs: refused at once (a plain open would hold the
// desk's GUI thread for good), and the row says why without the directory.
TEST(Scorecard, APipeInPlaceOfTheScorecardIsRefusedAtOnce) {
    DockRig rig;
    const fs::path f = rig.file("level_stats.json");
    // The pipe is in place before `build`, so the installation meets it. A blocking open would
    // show up as a test that hangs, not as a failed comparison.
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    rig.build();
    EXPECT_EQ(text_of(rig.tl().scenario.score_lbl), unreadable("not a regular file"));
}
#endif

TEST(Scorecard, AnOversizeScorecardIsNotReadAndSaysSo) {
    DockRig rig;
    rig.build();
    const fs::path f = rig.file("level_stats.json");
    write_at(f, "{", 1.7e9);
    // One byte over the cap is reported as 17 MB because the size is rounded up; rounding to
    // nearest would give the puzzling "16 MB, over its 16 MB cap". The content would also fail to
    // parse, so the size message shows that the cap is checked first.
    fs::resize_file(f, (16u << 20) + 1);  // sparse: 16 MB and one byte
    _update_score(dock_context(*rig.win), rig.tl().scenario, rig.tl().flow, rig.tl().magnet);
    EXPECT_EQ(text_of(rig.tl().scenario.score_lbl),
              "<span style='color:#9a9ab0'>WALL STATS</span>  <span style='color:#7a7a92'>level_stats.json is 17 MB, "
              "over its 16 MB cap: not read</span>");
    EXPECT_FALSE(rig.tl().flow.stats);
}

// ---- THIS HOUR row ----

class Playbook : public ::testing::Test {
protected:
    void SetUp() override { rig.build(); }
    // Writes the playbook, refreshes the row and returns its markup. Calls that share `mt` look
    // like an unchanged file, so a test that wants new content read must pass a new time.
    std::string row(const std::string& json, double mt = 1.7e9) {
        write_at(rig.file("playbook.json"), json, mt);
        _update_playbook(dock_context(*rig.win), rig.tl().scenario);
        return text_of(rig.tl().scenario.playbook_lbl);
    }
    DockRig rig;
};

// Stands for a missing playbook and for an unusable one alike; this row gives no reason, unlike
// the scorecard.
const std::string PB_HINT =
    "<span style='color:#9a9ab0'>THIS HOUR</span>  <span style='color:#7a7a92'>run the hour-of-day playbook builder "
    "to build your playbook</span>";

// With an empty `rest` this gives just the opening of the row, which the time zone test uses as a
// prefix.
std::string hour(int h, const std::string& rest) {
    return "<span style='color:#9a9ab0'>THIS HOUR (" + std::to_string(h) + ":00 ET)</span>  " + rest;
}
std::string figures(const std::string& rng, const std::string& color, const std::string& eff, const std::string& verdict,
                    const std::string& n) {
    return "~" + rng + "pt range \xC2\xB7 <b style='color:" + color + "'>eff " + eff + " " + verdict +
           "</b> <span style='color:#7a7a92'>(n=" + n + ")</span>";
}

// The hour is New York's whatever the machine's zone: 06:40 Pacific is the 9:00 hour.
TEST_F(Playbook, TheHourIsNewYorksInEveryMachineZone) {
    for (const char* zone : {"America/Los_Angeles", "America/New_York", "UTC"}) {
        ScopedTz z(zone);
        // `rfind` with position 0 can match only at the start, so this is a starts-with test. All
        // rounds write the same modification time; the hour must come out right even when the
        // table is not read again.
        EXPECT_EQ(row("{}").rfind(hour(9, ""), 0), 0u) << zone;
    }
}
// The space after `\x94` matters: a hex escape takes in all hex digits that follow, so a letter
// such as `d` right behind it would become part of the number.
const std::string TREND = "TREND \xE2\x80\x94 don't fade";
const std::string CHOP = "chop \xE2\x80\x94 fades work";
const std::string NO_HISTORY = "<span style='color:#7a7a92'>no history yet</span>";

// Eastern time is three hours ahead, wrapping at midnight: 21:40 Pacific is hour 0 and 23:40 is
// hour 2. The keys are plain numbers without a leading zero.
TEST_F(Playbook, EasternHourKeys) {
    struct Case {
        int local_h;
        int et;
    } cases[] = {{6, 9}, {21, 0}, {23, 2}, {0, 3}};
    double mt = 1.7e9;
    for (const auto& c : cases) {
        rig.clock.set(pt(2026, 6, 10, c.local_h, 40));
        const std::string key = std::to_string(c.et);
        EXPECT_EQ(row(R"({")" + key + R"(":{"eff":0.52,"rng":41.6,"n":37}})", mt += 10),
                  hour(c.et, figures("42", "#ffb43d", "0.52", TREND, "37")))
            << c.local_h;
    }
}

// An efficiency of 0.45 already reads as a trend and 0.25 still as chop, with 0.30 mixed between
// them. Missing figures count as zero, so an entry with only a range is chop at 0.00. Ranges of
// 41.5 and 42.5 both print as 42, halves going to the even number. An empty or null entry means no
// history, but a wrong type, even a null range, turns the whole row into the builder hint.
TEST_F(Playbook, EntryTable) {
    struct Case {
        const char* entry;
        std::string want;
    } cases[] = {
        {R"({"eff":0.45,"rng":10,"n":1})", hour(9, figures("10", "#ffb43d", "0.45", TREND, "1"))},
        {R"({"eff":0.25,"rng":10,"n":1})", hour(9, figures("10", "#3ce98a", "0.25", CHOP, "1"))},
        {R"({"eff":0.3,"rng":10,"n":1})", hour(9, figures("10", "#cfcfe0", "0.30", "mixed", "1"))},
        {R"({"rng":41.5})", hour(9, figures("42", "#3ce98a", "0.00", CHOP, "0"))},
        {R"({"rng":42.5,"n":4.0})", hour(9, figures("42", "#3ce98a", "0.00", CHOP, "4"))},
        {R"({"eff":0.5})", hour(9, figures("0", "#ffb43d", "0.50", TREND, "0"))},
        {R"({})", hour(9, NO_HISTORY)},
        {R"(null)", hour(9, NO_HISTORY)},
        {R"({"eff":"high"})", PB_HINT},
        {R"({"eff":0.3,"rng":null})", PB_HINT},
        {R"([1])", PB_HINT},
    };
    // Raised for each write, as a repeated modification time would leave the previous case's table
    // in use.
    double mt = 1.7e9;
    for (const auto& c : cases)
        EXPECT_EQ(row(std::string(R"({"9":)") + c.entry + "}", mt += 10), c.want) << c.entry;
    // A padded key is not looked up, so the 9:00 hour has no entry; the file itself is still
    // valid.
    EXPECT_EQ(row(R"({"09":{"eff":0.3}})", mt += 10), hour(9, NO_HISTORY));
    EXPECT_EQ(row(R"([])", mt += 10), PB_HINT);
    EXPECT_EQ(row(R"({"9":)", mt += 10), PB_HINT);
}

TEST_F(Playbook, CacheAndDeletion) {
    const std::string want = hour(9, figures("42", "#ffb43d", "0.52", TREND, "37"));
    EXPECT_EQ(row(R"({"9":{"eff":0.52,"rng":41.6,"n":37}})"), want);
    // Kept to show that neither the rewrite under the same time nor the deletion replaces the
    // loaded table, although the deletion does change the label.
    const auto loaded = rig.tl().scenario.playbook;
    // Same time: the old table stays, unread.
    EXPECT_EQ(row(R"({"9":{"eff":0.1}})"), want);
    EXPECT_EQ(rig.tl().scenario.playbook, loaded);
    fs::remove(rig.file("playbook.json"));
    _update_playbook(dock_context(*rig.win), rig.tl().scenario);
    EXPECT_EQ(text_of(rig.tl().scenario.playbook_lbl), PB_HINT);
    EXPECT_EQ(rig.tl().scenario.playbook, loaded);
}

// ---- Research row ----

class Research : public ::testing::Test {
protected:
    void SetUp() override {
        rig.build();
        rig.tl().scenario._research.reset();  // the installation's computation
    }
    // Moves the clock on by the full 60 s life of a cached fragment, so each call computes afresh
    // from the files as they are now.
    std::string compute() {
        rig.clock.advance(60.0);
        return _research_html(dock_context(*rig.win), rig.tl().scenario);
    }
    // Replaces the whole ledger, header included. Rows passed in must follow its 22 columns, where
    // `capture` is the 20th and `pull_pts` the 21st.
    void ledger(const std::string& rows) {
        testing_support::write_text(rig.file("tarsel_sim_trades.csv"),
                                    "time,setup,dir,entry,exit,reason,contracts,pts,pnl,balance,hold_min,regime,em_used,"
                                    "vrp,bias,bf,tags,mfe,mae,capture,pull_pts,pull_hit\r\n" +
                                    rows);
    }
    // A ledger row with these capture and pull_pts fields.
    static std::string trade(const std::string& capture, const std::string& pull) {
        return "t,aplus,1,1,2,tgt,1,1,10,100,3,P,20,0.1,0.2,0.3,x,2,1," + capture + "," + pull + ",0\r\n";
    }
    // Swaps the simulator for fixed figures, copied into the hook so that they outlive the call.
    void sim(SimStats s) {
        rig.suite().hooks().sim_stats = [s] { return s; };
    }
    DockRig rig;
};

TEST_F(Research, NothingYet) { EXPECT_EQ(compute(), NO_RESEARCH); }

TEST_F(Research, CountersAndGoals) {
    std::string rows;
    // A pull result of 0 is still a result: a row counts when the field is filled, whatever its
    // value.
    for (int i = 0; i < 29; ++i) rows += trade("", "0");
    rows += trade("", "");                                       // no shadow result
    rows += "t,aplus,1\r\n";                                     // too short to reach it
    ledger(rows);
    std::string tape = "time,side\n";
    for (int i = 0; i < 57; ++i) tape += "t,1\n";
    testing_support::write_text(rig.file("sweep_v2_shadow.csv"), tape);
    // Only the first of the three figures reaches the row, here 7.
    sim({{"magnet_fade", {7, 3, 10}}});
    EXPECT_EQ(compute(), research(29, 57, 7, 0));
    ledger(rows + trade("", "1.5"));
    // 20 meets the fade goal and turns green. 19.9 is cut to 19, not rounded to 20, so ride stays
    // grey.
    sim({{"magnet_fade", {20, 3, 10}}, {"magnet_ride", {19.9, 1, 1}}});
    EXPECT_EQ(compute(), research(30, 57, 20, 19));
}

// The count is the number of lines less the header, and never below zero for an empty file. CR, LF
// and CRLF each end one line, a blank line counts, and a last line without an ending counts too:
// `h\na\n\nb` has four lines and gives 3.
TEST_F(Research, ShadowTapeLines) {
    struct Case {
        const char* text;
        long long sv2;
    } cases[] = {{"", 0},           {"h\n", 0},          {"h", 0},          {"h\r\na\r\nb\r\nc\r\n", 3},
                 {"h\na\n\nb", 3},  {"h\ra\rb", 2},      {"h\r\n\r\n", 1},  {"h\na\r", 1}};
    for (const auto& c : cases) {
        testing_support::write_text(rig.file("sweep_v2_shadow.csv"), c.text);
        EXPECT_EQ(compute(), research(0, c.sv2)) << c.text;
    }
}

TEST_F(Research, Capture) {
    std::string rows;
    for (int i = 1; i <= 25; ++i) rows += trade(std::to_string(i), "");
    ledger(rows);
    // The last 20 (6..25) average 15.5; all 25 are counted.
    EXPECT_EQ(compute(), research(0, 0, 0, 0, " \xC2\xB7 capture <b>15.50</b><span style='color:#7a7a92'>(25)</span>"));
    // With fewer than 20 captures the average is over what there is: (1.0 + 0.5) / 2 = 0.75. The
    // blanks around 0.5 don't spoil the number.
    ledger(trade("1.0", "") + trade(" 0.5 ", ""));
    EXPECT_EQ(compute(), research(0, 0, 0, 0, " \xC2\xB7 capture <b>0.75</b><span style='color:#7a7a92'>(2)</span>"));
}

TEST_F(Research, ALedgerOfManyPiecesCountsEveryRow) {
    // Over a megabyte: read in pieces, never whole; rows across piece ends are all counted.
    std::string rows;
    // Every third row has a pull result, 20000 / 3 = 6666 in whole rows. Captures run through 0 to
    // 6, so rows lost or split would upset the counts or the average.
    for (int i = 1; i <= 20'000; ++i) rows += trade(std::to_string(i % 7), i % 3 ? "" : "1");
    // Guards the premise: a shorter ledger would pass without testing a read of more than a
    // megabyte.
    ASSERT_GT(rows.size(), 1u << 20);
    ledger(rows);
    // The last 20 captures: i = 19981..20000, i % 7 averaging 3.05.
    EXPECT_EQ(compute(), research(6666, 0, 0, 0, " \xC2\xB7 capture <b>3.05</b><span style='color:#7a7a92'>(20000)</span>"));
}

// A tagged desk's research counts its own paper account, not the untagged desk's beside it.
TEST(ResearchTagged, CountsItsOwnPaperTrades) {
    DockRig rig;
    // Set before `build`, so the suite is installed as the tagged desk.
    rig.sim = "b";
    rig.build();
    const std::string header =
        "time,setup,dir,entry,exit,reason,contracts,pts,pnl,balance,hold_min,regime,em_used,"
        "vrp,bias,bf,tags,mfe,mae,capture,pull_pts,pull_hit\r\n";
    const std::string trade = "t,aplus,1,1,2,tgt,1,1,10,100,3,P,20,0.1,0.2,0.3,x,2,1,,0,0\r\n";
    // Five untagged rows against two tagged ones: a result of 5 or 7 would show the wrong ledger
    // being read, or both.
    testing_support::write_text(rig.file("tarsel_sim_trades.csv"), header + trade + trade + trade + trade + trade);
    testing_support::write_text(rig.file("tarsel_sim_trades_b.csv"), header + trade + trade);
    rig.tl().scenario._research.reset();
    rig.clock.advance(60.0);
    EXPECT_EQ(_research_html(dock_context(*rig.win), rig.tl().scenario), research(2, 0));
}

TEST_F(Research, FailuresAndTheCache) {
    ledger(trade("0.5", ""));
    const std::string good = compute();
    ASSERT_NE(good, "");
    // A bad capture: the cached fragment while it is fresh, then "" at every computation.
    ledger(trade("0.5", "") + trade("n/a", ""));
    // At 59.9 s the cached fragment still holds, so the bad row goes unseen until the next
    // computation.
    rig.clock.advance(59.9);
    EXPECT_EQ(_research_html(dock_context(*rig.win), rig.tl().scenario), good);
    EXPECT_EQ(compute(), "");
    // Asked twice to show that a failure neither brings back the earlier good fragment nor stops
    // the next attempt.
    EXPECT_EQ(compute(), "");
    ledger(trade("0.25", ""));
    const std::string fixed = compute();
    EXPECT_NE(fixed, "");
    // Clock set back: the stored fragment until the clock passes its time plus 60 s.
    ledger("");
    rig.clock.advance(-3600.0);
    EXPECT_EQ(_research_html(dock_context(*rig.win), rig.tl().scenario), fixed);
    // Lands exactly 60 s after the stored time, which is enough for a new computation. The ledger
    // now holds just its header, so all counters are zero.
    rig.clock.advance(3600.0 + 60.0);
    EXPECT_EQ(_research_html(dock_context(*rig.win), rig.tl().scenario), NO_RESEARCH);
    // Text that is not UTF-8 in the tape.
    testing_support::write_text(rig.file("sweep_v2_shadow.csv"), "h\n\xff\xfe\n");
    // One undecodable line empties the whole fragment, not just the sv2 counter.
    EXPECT_EQ(compute(), "");
}

TEST_F(Research, SimulatorFailures) {
    // A simulator that throws costs only its own counters, which read zero; the rest of the row
    // stays, unlike after a bad ledger or tape.
    rig.suite().hooks().sim_stats = []() -> SimStats { throw std::runtime_error("cannot load"); };
    EXPECT_EQ(compute(), NO_RESEARCH);
    // A NaN count reads as 0 for that setup alone, and the fade count of 7 beside it is kept.
    sim({{"magnet_fade", {7, 3, 10}}, {"magnet_ride", {std::nan(""), 0, 0}}});
    EXPECT_EQ(compute(), research(0, 0, 7, 0));
}

}  // namespace
