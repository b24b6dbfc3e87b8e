/*
 * Checks how a pick from the fusion step reaches the price chart, the forward log, the error file
 * and the report card line. Most tests build a MagnetRig, set its next pick, card and clock, call
 * magnet() with a price, then read the panel state, the captured events and the files in the rig's
 * directory. State lasts across calls within a test, so their order matters: the mirror, the
 * once-a-minute row and the throttled error entry each depend on what earlier calls left behind.
 * The card tests go without the rig and run _magnet_report_html over a JSON file in a temporary
 * directory, together with the record it caches between calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/json_cache.h"
#include "desk1_panels/tests/magnet_rig.h"

using namespace magnet_testing;
using testing_support::read_text;
using testing_support::write_text;
namespace fs = std::filesystem;

namespace {

// MAGNET_LOG_HEADER carries no line end of its own, so the expected file texts below need this
// form with the newline added.
const std::string HEADER = std::string(MAGNET_LOG_HEADER) + "\n";

// Counts line ends, not rows: a log with its header and one row gives 2, and an error entry, which
// ends in a blank line, adds 2.
std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// One pick followed through every output at once. With the price at 21440 and the target at
// 21480.4, the card's n of 80 is enough both for the skill text and for opening the mirror line,
// so a single magnet() call sets the line, band, mirror, stored pick, event and log row.
TEST(MagnetDisplay, WorkedExampleDrawsLineBandMirrorAndPick) {
    MagnetRig r;
    r.card(R"({"all": {"n": 80, "skill_pp": 12.4, "ctrl_pct": 55, "hit_pct": 48}})");
    r.next = pick(21480.4);
    r.magnet(21440.0);
    const PanelState& tl = r.tl();

    EXPECT_EQ(r.label(), "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · skill +12pp");
    EXPECT_TRUE(tl.magnet.magnet_ln->visible());
    EXPECT_DOUBLE_EQ(tl.magnet.magnet_ln->pos(), 21480.4);
    EXPECT_EQ(tl.magnet.magnet_ln->pen().color(), plotkit::color("#7fe8ff"));
    EXPECT_EQ(tl.magnet.magnet_ln->pen().style(), Qt::DashLine);
    EXPECT_EQ(tl.magnet.magnet_ln->pen().widthF(), 2.0);
    EXPECT_EQ(tl.magnet.magnet_ln->label()->color, plotkit::color("#7fe8ff"));
    EXPECT_TRUE(tl.magnet.magnet_band_it->visible());
    // The band is the target plus and minus the pick's own 14.2: 21480.4 - 14.2 = 21466.2 and
    // 21480.4 + 14.2 = 21494.6. The label rounds the same width to ±14.
    EXPECT_NEAR(tl.magnet.magnet_band_it->bounds().lo, 21466.2, 1e-9);
    EXPECT_NEAR(tl.magnet.magnet_band_it->bounds().hi, 21494.6, 1e-9);

    ASSERT_NE(tl.magnet.mirror_ln, nullptr);
    EXPECT_EQ(tl.magnet.mirror_ln->plot(), r.win->frame.p);
    EXPECT_TRUE(tl.magnet.mirror_ln->visible());
    // The mirror is the target reflected through the price: 2 * 21440 - 21480.4 = 21399.6. It
    // therefore lies as far below the price as the target lies above it, which is why its arrow
    // points the other way.
    EXPECT_NEAR(tl.magnet.mirror_ln->pos(), 21399.6, 1e-9);
    EXPECT_EQ(tl.magnet.mirror_ln->label()->text.toStdString(), "LIKELY ▼ 21,400 · 55% touch (mirror; magnet 48%)");
    EXPECT_EQ(tl.magnet.mirror_ln->label()->position, 0.5);
    EXPECT_EQ(tl.magnet.mirror_ln->pen().style(), Qt::DotLine);
    EXPECT_EQ(tl.magnet.mirror_ln->pen().color(), plotkit::color("#7fe8ff"));
    EXPECT_EQ(tl.magnet.mirror_ln->z(), 4);

    // ASSERT, because the lines below dereference the optional. The stored pick keeps the
    // unrounded values, 62.3 and 14.2, while the label shows 62% and ±14.
    ASSERT_TRUE(tl.magnet.magnet_now);
    EXPECT_EQ(tl.magnet.magnet_now->t, T0);
    EXPECT_EQ(tl.magnet.magnet_now->target, 21480.4);
    EXPECT_EQ(tl.magnet.magnet_now->conf, 62.3);
    EXPECT_EQ(tl.magnet.magnet_now->why, "VWAP+pool");
    EXPECT_EQ(tl.magnet.magnet_now->band, 14.2);
    EXPECT_EQ(r.events, std::vector<std::string>{"mirror line LIVE at 21399.60 (pick 21480.40, px 21440.00)"});
    // No analytics record is set here, so bias, conv and em_scalp are written as zeros, while vrp
    // and x_lean stay empty fields. FieldForms below covers the filled forms.
    EXPECT_EQ(r.file("magnet_log.csv"), HEADER + "1800000000,21440.00,21480.40,62,VWAP+pool,0.000,0.00,,0.0,,P,14.2\n");
}

// The suffix and colour depend on the card's n and skill_pp. Below n 50, or without a card, the
// pick is unproven. From 50 on, a skill of 10 or more is bright and spelled out, a smaller
// positive one is plain, and a negative one is spelled out until n reaches 100, where UNTRUSTED
// takes its place. The test of the sign uses the raw value, so -0.3 still counts as negative
// although it prints as -0pp.
TEST(MagnetDisplay, LabelGradeWeakArrowAndBandTable) {
    MagnetRig r;
    struct Row {
        const char* card;  // nullptr: no cached card
        double target, conf, band;
        const char* label;
        const char* color;
    } rows[] = {
        {nullptr, 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · unproven", "#8a93a8"},
        {R"({"all": {}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · unproven", "#8a93a8"},
        {R"({"all": {"n": 49, "skill_pp": 20}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · unproven", "#8a93a8"},
        {R"({"all": {"n": 50, "skill_pp": 12}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · skill +12pp", "#7fe8ff"},
        {R"({"all": {"n": 50, "skill_pp": 9.6}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool", "#c6f2ff"},
        {R"({"all": {"n": 99, "skill_pp": -3}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · skill -3pp", "#d9a06a"},
        {R"({"all": {"n": 100, "skill_pp": -3}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · ⚠ UNTRUSTED", "#ffb43d"},
        {R"({"all": {"n": 150}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool", "#c6f2ff"},
        {R"({"all": {"n": 60, "skill_pp": -0.3}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool · skill -0pp", "#d9a06a"},
        // A card the grade cannot read keeps the plain grade.
        {R"({"all": {"n": "80", "skill_pp": 12}})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool", "#c6f2ff"},
        {R"({"all": 7})", 21480.4, 62.3, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 62% · VWAP+pool", "#c6f2ff"},
        // WEAK strictly below 35; a target at or below the price points down; band 0 draws 12.
        {R"({"all": {"n": 150}})", 21480.4, 35.0, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 35% · VWAP+pool", "#c6f2ff"},
        {R"({"all": {"n": 150}})", 21480.4, 34.9, 14.2, "◎ MAGNET ▲ 21,480 ±14 · 35% · VWAP+pool · WEAK", "#c6f2ff"},
        {R"({"all": {"n": 150}})", 21440.0, 62.3, 14.2, "◎ MAGNET ▼ 21,440 ±14 · 62% · VWAP+pool", "#c6f2ff"},
        {R"({"all": {"n": 150}})", 21401.0, 62.3, 0.0, "◎ MAGNET ▼ 21,401 ±12 · 62% · VWAP+pool", "#c6f2ff"},
    };
    // One rig serves all the rows, so each row must also undo what the row before it left. The
    // clock stands still, which does not matter here: the label, pen and band are redrawn on each
    // call, unlike the log row.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.card ? row.card : "(no card)") + " conf " + std::to_string(row.conf));
        // A row without a card has to drop the cached record explicitly, or the grade would be
        // worked out from whatever card an earlier row had set.
        if (row.card)
            r.card(row.card);
        else
            r.tl().magnet._mstats.reset();
        // The confidence is compared before it is rounded for display: 34.9 and 35.0 both print as
        // 35%, but just the first one carries WEAK.
        r.next = pick(row.target, row.conf, "VWAP+pool", row.band);
        r.magnet(21440.0);
        EXPECT_EQ(r.label(), row.label);
        EXPECT_EQ(r.tl().magnet.magnet_ln->pen().color(), plotkit::color(row.color));
        EXPECT_EQ(r.tl().magnet.magnet_ln->label()->color, plotkit::color(row.color));
        // A band of 0 stands for a pick without a width of its own. The default of 12 must reach
        // the drawn band and the stored pick as well as the label, so all three are checked
        // against the same number.
        const double band = row.band == 0.0 ? 12.0 : row.band;
        EXPECT_NEAR(r.tl().magnet.magnet_band_it->bounds().hi - r.tl().magnet.magnet_band_it->bounds().lo, 2 * band, 1e-9);
        EXPECT_EQ(r.tl().magnet.magnet_now->band, band);
    }
}

// The mirror has a memory: _mirror_px is the drawn price and _mirror_for the target it was
// computed for. It is recomputed when the target has moved far enough from _mirror_for, not when
// the price moves, so the line does not slide with each tick. The second half checks the gate that
// shows it and how often the gate writes to the events.
TEST(MagnetDisplay, MirrorFollowsTargetMovesAndGateLogsOnce) {
    MagnetRig r;
    PanelState& tl = r.tl();
    r.card(R"({"all": {"n": 80, "ctrl_pct": 55, "hit_pct": 48}})");
    r.next = pick(21480.4);
    r.magnet(21440.0);
    EXPECT_NEAR(*tl.magnet._mirror_px, 21399.6, 1e-9);
    // 0.8 point away: the old mirror stays although the price moved.
    r.next = pick(21481.2);
    // A recomputation here would have given 2 * 21450 - 21481.2 = 21418.8, so the unchanged
    // 21399.6 shows that the price alone does not trigger one.
    r.magnet(21450.0);
    EXPECT_NEAR(*tl.magnet._mirror_px, 21399.6, 1e-9);
    EXPECT_NEAR(tl.magnet.mirror_ln->pos(), 21399.6, 1e-9);
    // 1.2 points from the target it was worked out for: recomputed at this call's price.
    r.next = pick(21481.6);
    // The target is just 0.4 away from the previous call's 21481.2 but 1.2 away from the stored
    // 21480.4, so the distance is measured from _mirror_for. Otherwise a slow drift in small steps
    // would never move the mirror. The new value is 2 * 21450 - 21481.6 = 21418.4.
    r.magnet(21450.0);
    EXPECT_NEAR(*tl.magnet._mirror_px, 21418.4, 1e-9);
    EXPECT_NEAR(*tl.magnet._mirror_for, 21481.6, 1e-9);

    // ctrl_pct 0 opens the gate; hit_pct absent shows 0.
    r.card(R"({"all": {"n": 60, "ctrl_pct": 0}})");
    // A ctrl_pct of 0 is a measured value and differs from an absent one, so the gate must test
    // for presence and not for truth.
    r.magnet(21450.0);
    EXPECT_TRUE(tl.magnet.mirror_ln->visible());
    EXPECT_EQ(tl.magnet.mirror_ln->label()->text.toStdString(), "LIKELY ▼ 21,418 · 0% touch (mirror; magnet 0%)");
    // ctrl_pct absent keeps it closed even with n 500.
    r.card(R"({"all": {"n": 500, "hit_pct": 40}})");
    r.magnet(21450.0);
    EXPECT_FALSE(tl.magnet.mirror_ln->visible());
    EXPECT_TRUE(tl.magnet.magnet_ln->visible());
    // Opens and closes the gate twice more. The events checked below must still hold one LIVE and
    // one closed entry, the first of each kind, or a card hovering around the threshold would
    // flood the log.
    for (int i = 0; i < 2; ++i) {
        r.card(R"({"all": {"n": 60, "ctrl_pct": 10}})");
        r.magnet(21450.0);
        r.card(R"({"all": {"n": 40, "ctrl_pct": 10}})");
        r.magnet(21450.0);
    }
    EXPECT_EQ(r.events, (std::vector<std::string>{"mirror line LIVE at 21399.60 (pick 21480.40, px 21440.00)",
                                                  "mirror gate closed: mpx=21418.4 n=500 ctrl=None"}));

    // A failing gate reports once and leaves the line, the band and the pick alone.
    r.card(R"({"all": {"n": "lots", "ctrl_pct": 10}})");
    // Two failing calls with one expected entry: the report is made once and not on each refresh.
    // The error is contained in the mirror step, so what was drawn before it in the same call
    // stays on the chart.
    r.magnet(21450.0);
    r.magnet(21450.0);
    EXPECT_EQ(r.count("mirror line failed: "), 1);
    EXPECT_EQ(r.events.back(), "mirror line failed: common::JsonError: magnet card: \"n\" is not a number");
    EXPECT_TRUE(tl.magnet.magnet_ln->visible());
    EXPECT_TRUE(tl.magnet.magnet_band_it->visible());
    EXPECT_TRUE(tl.magnet.magnet_now);
}

// Card values reach the events log as their JSON text: a text with a line break stays quoted on
// one line instead of splitting the entry.
// The forward log is the data directory's one: a desk that does not write the lab database
// shows its pick but appends no row; once it writes, its rows go on.
TEST(MagnetDisplay, OnlyTheLabWriterAppendsTheForwardLog) {
    // The ledger's waiting flag stands for a desk that does not hold the writing role. It affects
    // the log file alone; the line is drawn either way.
    MagnetRig r;
    r.win->ledger.waiting = true;
    r.next = pick(21480.4);
    r.magnet(21440.0);
    EXPECT_TRUE(r.tl().magnet.magnet_ln->visible());
    EXPECT_FALSE(fs::exists(r.dir / "magnet_log.csv"));
    r.win->ledger.waiting = false;
    // 70 seconds carry the clock past the one-minute spacing, so the row is due whether or not the
    // skipped call counted as a logging time. Two line ends then mean the header and a single row.
    r.clock.advance(70);
    r.magnet(21440.0);
    EXPECT_EQ(lines(r.file("magnet_log.csv")), 2u);
}

TEST(MagnetDisplay, GateClosedLineWritesCardValuesAsJson) {
    MagnetRig r;
    // In this raw string the \n is a JSON escape, so the parsed card value holds a real line
    // break. With n at 40 the gate stays closed and the value goes into the event, where the
    // expected raw string again has the two characters backslash and n.
    r.card(R"({"all": {"n": 40, "ctrl_pct": "5\nfake 00:00 line"}})");
    r.next = pick(21480.4);
    r.magnet(21440.0);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0], R"(mirror gate closed: mpx=21399.6 n=40 ctrl="5\nfake 00:00 line")");
    EXPECT_FALSE(r.tl().magnet.mirror_ln->visible());

    // A second rig without any card shows that missing values are written as None. The mirror
    // price is still reported, since it is computed before the gate is asked.
    MagnetRig none;
    none.next = pick(21480.4);
    none.magnet(21440.0);
    EXPECT_EQ(none.events, std::vector<std::string>{"mirror gate closed: mpx=21399.6 n=None ctrl=None"});
}

// Contrasts two ways of having nothing to draw. No pick hides the line, band and mirror and clears
// the stored pick; a fusion that throws hides the line and band and clears the pick but does not
// touch the mirror, and it writes to the error file.
TEST(MagnetDisplay, NoPickAndFailingFusion) {
    MagnetRig r;
    PanelState& tl = r.tl();
    r.card(R"({"all": {"n": 80, "ctrl_pct": 55}})");
    r.next = pick(21480.4);
    r.magnet(21440.0);
    ASSERT_TRUE(tl.magnet.mirror_ln->visible());

    // More than a minute has gone by, so a row would be due. That none is added, and that
    // magnet_log_t stays at T0, shows that a call without a pick does not use up the minute.
    r.clock.advance(70);
    r.next.reset();
    r.magnet(21440.0);
    EXPECT_FALSE(tl.magnet.magnet_ln->visible());
    EXPECT_FALSE(tl.magnet.magnet_band_it->visible());
    EXPECT_FALSE(tl.magnet.mirror_ln->visible());
    EXPECT_FALSE(tl.magnet.magnet_now);
    EXPECT_EQ(tl.magnet.magnet_log_t, T0) << "no pick, no row";
    EXPECT_EQ(lines(r.file("magnet_log.csv")), 2u);

    r.next = pick(21480.4);
    r.magnet(21440.0);
    ASSERT_TRUE(tl.magnet.mirror_ln->visible());
    // The clock is set to T0 + 10 so that the first error entry has a known time; the spacing of
    // the later entries is counted from it.
    r.clock.set(T0 + 10);
    r.fusion_error = "boom ü";
    r.magnet(21440.0);
    EXPECT_FALSE(tl.magnet.magnet_ln->visible());
    EXPECT_FALSE(tl.magnet.magnet_band_it->visible());
    EXPECT_FALSE(tl.magnet.magnet_now);
    EXPECT_TRUE(tl.magnet.mirror_ln->visible()) << "the mirror keeps its last state";
    EXPECT_EQ(r.file("magnet_err.txt"), "00:00:10 magnet: std::runtime_error: boom ü\n\n");

    // One entry per 300 s, counted from the last written one; exactly 300 s writes nothing.
    const double at[] = {T0 + 210, T0 + 311, T0 + 611, T0 + 611.5};
    // The first entry was at T0 + 10. At +210 just 200 s have passed, so nothing is written; +311
    // is 301 s later and writes; +611 is exactly 300 s after that and does not; +611.5 is 300.5 s
    // after it and writes. Skipped errors do not restart the count, or +611.5 would have been too
    // early.
    for (double t : at) {
        r.clock.set(t);
        r.magnet(21440.0);
    }
    EXPECT_EQ(r.file("magnet_err.txt"),
              "00:00:10 magnet: std::runtime_error: boom ü\n\n00:05:11 magnet: std::runtime_error: boom ü\n\n"
              "00:10:11 magnet: std::runtime_error: boom ü\n\n");

    // A non-finite pick takes the same path.
    r.fusion_error.clear();
    r.next = pick(std::nan(""));
    // The failing calls above left the line hidden. Showing it by hand makes the check below prove
    // that this call hides it.
    tl.magnet.magnet_ln->show();
    r.clock.set(T0 + 1000);
    r.magnet(21440.0);
    EXPECT_FALSE(tl.magnet.magnet_ln->visible());
    // Three earlier entries of two line ends each make 6; this one comes 388.5 s after the last
    // and adds 2 more.
    EXPECT_EQ(lines(r.file("magnet_err.txt")), 8u);
}

// Without a magnet line the call returns before it asks the fusion for a pick. The band and the
// stored pick are given made-up states first, so that a partial run which cleared or hid them
// would show.
TEST(MagnetDisplay, WithoutMagnetLineNothingHappens) {
    MagnetRig r;
    r.tl().magnet.magnet_band_it->show();
    r.tl().magnet.magnet_now = MagnetPick{1.0, 2.0, 3.0, "x", 4.0};
    r.tl().magnet.magnet_ln = nullptr;
    r.next = pick(21480.4);
    r.magnet(21440.0);
    EXPECT_EQ(r.fusion_calls, 0);
    EXPECT_TRUE(r.tl().magnet.magnet_band_it->visible());
    EXPECT_TRUE(r.tl().magnet.magnet_now);
}

TEST(MagnetLog, OneRowAMinuteWithHeader) {
    MagnetRig r;
    r.next = pick(21480.4);
    r.magnet(21440.0);
    EXPECT_EQ(lines(r.file("magnet_log.csv")), 2u);
    // The row is due at 60.0 s since the last one, inclusive: 59.9 s adds nothing and leaves
    // magnet_log_t at T0, so calls that come too early do not push the next row back.
    r.clock.set(T0 + 59.9);
    r.magnet(21440.0);
    EXPECT_EQ(lines(r.file("magnet_log.csv")), 2u);
    EXPECT_EQ(r.tl().magnet.magnet_log_t, T0);
    r.clock.set(T0 + 60.0);
    r.magnet(21441.0);
    const std::string text = r.file("magnet_log.csv");
    EXPECT_EQ(text, HEADER + "1800000000,21440.00,21480.40,62,VWAP+pool,0.000,0.00,,0.0,,P,14.2\n"
                             "1800000060,21441.00,21480.40,62,VWAP+pool,0.000,0.00,,0.0,,P,14.2\n");

    // A log that cannot be written loses the row and waits for the next minute.
    r.frame.DIR = r.dir / "magnet_log.csv";
    r.clock.set(T0 + 120.0);
    r.magnet(21441.0);
    EXPECT_EQ(r.tl().magnet.magnet_log_t, T0 + 120.0);
    EXPECT_TRUE(r.tl().magnet.magnet_ln->visible());
    EXPECT_TRUE(r.tl().magnet.magnet_now);
}

TEST(MagnetLog, FieldForms) {
    using gex_glowmap::LiveAnalytics;
    // The record is taken by value and gets a new levels object, so setting another atm_iv for
    // no_iv does not change the levels that full, zero_bias and lean share.
    const auto with_iv = [](LiveAnalytics a, double iv) {
        auto L = std::make_shared<GammaLevels>();
        L->atm_iv = iv;
        a.levels = L;
        return a;
    };
    // The values are chosen so that each column shows its own rule: vrp is rv / atm_iv, 0.25 /
    // 0.20 = 1.25, and em_scalp 7.25 lies exactly between two printable values. An x_lean of 0.0
    // is present and prints as 0.00000, whereas the emptied one in zero_bias leaves its field
    // blank.
    LiveAnalytics full;
    full.rv = 0.25;
    full.mkt_bias = -0.1234;
    full.mkt_bias_conv = 0.5;
    full.em_scalp = 7.25;  // ties to even
    full.x_lean = 0.0;
    full = with_iv(full, 0.20);
    LiveAnalytics no_iv = with_iv(full, 0.0);
    LiveAnalytics zero_bias = full;
    zero_bias.mkt_bias = 0.0;
    zero_bias.x_lean.set_empty();
    LiveAnalytics lean = full;
    lean.x_lean = -0.0123456;

    struct Row {
        const char* name;
        const LiveAnalytics* lv;
        double now;
        MagnetResult pick;
        double band;
        const char* row;
    } rows[] = {
        {"no record", nullptr, T0, pick(21480.4), 14.2, "1800000000,21440.00,21480.40,62,VWAP+pool,0.000,0.00,,0.0,,P,14.2"},
        {"full", &full, T0 + 0.9, pick(21480.4, 62.5), 14.2,
         "1800000000,21440.00,21480.40,62,VWAP+pool,-0.123,0.50,1.25,7.2,0.00000,P,14.2"},
        {"iv zero", &no_iv, T0, pick(21480.4), 14.2, "1800000000,21440.00,21480.40,62,VWAP+pool,-0.123,0.50,,7.2,0.00000,P,14.2"},
        {"bias zero, lean empty", &zero_bias, T0, pick(21480.4), 12.0,
         "1800000000,21440.00,21480.40,62,VWAP+pool,0.000,0.50,1.25,7.2,,P,12.0"},
        {"no regime", &lean, T0, pick(21480.4, 62.3, "HVL", 14.25, ""), 14.25,
         "1800000000,21440.00,21480.40,62,HVL,-0.123,0.50,1.25,7.2,-0.01235,,14.2"},
    };
    // Calls the row builder directly, without files or clock. T0 + 0.9 must print as 1800000000,
    // so the time is cut and not rounded; a confidence of 62.5 prints as 62 and a band of 14.25 as
    // 14.2, both ties going to the even digit. An atm_iv of 0 leaves vrp empty instead of dividing
    // by it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string got = magnet_io::forward_log_row(row.now, 21440.0, row.pick, row.band, row.lv);
        EXPECT_EQ(got, row.row);
        // Empty values must still leave their commas: 11 separators for 12 fields, or later
        // columns would shift against the header.
        EXPECT_EQ(std::count(got.begin(), got.end(), ','), 11);
    }
}

// Before a row is appended, the first line of an existing log is compared with the current header.
// A log that differs is renamed with the time in its name and a new one is started, so rows of two
// column layouts never share one log. A CR LF ending is accepted as the same header, while a
// header with no line end is not, since a row appended to it would join the header's line.
TEST(MagnetLog, HeaderCheckMovesOldLogsAside) {
    MagnetRig r;
    r.next = pick(21480.4);
    const fs::path log = r.dir / "magnet_log.csv";
    const fs::path moved = r.dir / "magnet_log_v1800000000.csv";
    const std::string row = "1800000000,21440.00,21480.40,62,VWAP+pool,0.000,0.00,,0.0,,P,14.2\n";
    struct Case {
        const char* name;
        std::string before;
        bool moves;
    } cases[] = {
        {"older header", "ts,px,magnet,conf,why,bias,conv,vrp,em_scalp,x_lean,regime\n1,2\n", true},
        {"empty file", "", true},
        {"header without a line end", MAGNET_LOG_HEADER, true},
        {"CR LF header", std::string(MAGNET_LOG_HEADER) + "\r\nold,row\r\n", false},
        {"current header", HEADER + "old,row\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(moved);
        write_text(log, c.before);
        // A file already stands at the name the rotation will use, so the cases that move must
        // replace it. For the other cases it is removed again, so that its absence afterwards
        // proves no rotation took place.
        write_text(moved, "an earlier rotation of the same second");
        if (!c.moves) fs::remove(moved);
        // The clock does not move between cases; resetting the last logging time makes a row due
        // on each pass.
        r.tl().magnet.magnet_log_t = 0.0;
        r.magnet(21440.0);
        if (c.moves) {
            EXPECT_EQ(read_text(moved), c.before);
            EXPECT_EQ(read_text(log), HEADER + row);
        } else {
            EXPECT_FALSE(fs::exists(moved));
            EXPECT_EQ(read_text(log), c.before + row);
        }
    }
}

// The size is tested before the entry is added, and the limit itself still passes: 2000000 bytes
// are appended to and end up above the limit, while 2000001 bytes go to the .old name and the new
// file holds just the entry.
TEST(MagnetErrorFile, MovedAsideAboveTwoMillionBytes) {
    for (const std::uintmax_t size : {std::uintmax_t{2000000}, std::uintmax_t{2000001}}) {
        SCOPED_TRACE(size);
        MagnetRig r;
        const fs::path err = r.dir / "magnet_err.txt";
        write_text(err, std::string(size, 'x'));
        r.fusion_error = "boom";
        r.magnet(21440.0);
        const std::string entry = "00:00:00 magnet: std::runtime_error: boom\n\n";
        if (size == 2000000) {
            EXPECT_FALSE(fs::exists(r.dir / "magnet_err.txt.old"));
            EXPECT_EQ(fs::file_size(err), size + entry.size());
        } else {
            EXPECT_EQ(fs::file_size(r.dir / "magnet_err.txt.old"), size);
            EXPECT_EQ(read_text(err), entry);
        }
    }
}

// ---- Report card ----

namespace {

// A report card without a window: the panel state holds the cached record between html() calls,
// and the temporary directory takes the place of the data directory.
struct Card {
    testing_support::TempDir dir{"magnet_card"};
    PanelState tl;
    fs::path path() const { return dir / "magnet_stats.json"; }
    std::string html() { return _magnet_report_html(tl.magnet, dir.path()); }
    void write(const std::string& text) { write_text(path(), text); }
    // The file's modification time moved by a whole number of seconds.
    void touch(int seconds) { fs::last_write_time(path(), fs::last_write_time(path()) + std::chrono::seconds(seconds)); }
};

// The shared start of each rendered line, cut off inside the style attribute so that a test goes
// on with the colour it expects.
const std::string HEAD = "<br><span style='color:#9a9ab0'>MAGNET</span> <b style='color:";

}  // namespace

// Pairs a card's JSON with the whole HTML line. The same thresholds as for the chart label apply:
// 50 to be proven, 100 before a negative skill is UNTRUSTED, 10 for the bright colour. A missing
// skill counts as 0, a regime needs n of at least 5 to be listed, and regimes come out sorted by
// name, N before P although P stands first in the JSON. A wrong type in a part that is read drops
// the whole line and not just that part.
TEST(MagnetCard, RenderTable) {
    struct Row {
        const char* json;
        std::string html;  // "" for no line
    } rows[] = {
        {R"({"all": {"n": 49, "skill_pp": -20}})", HEAD + "#8a93a8'>unproven (n=49)</b>"},
        {R"({"all": {"n": 50, "skill_pp": -5}})", HEAD + "#cfcfe0'>-5pp (n=50)</b>"},
        {R"({"all": {"n": 100, "skill_pp": -5}})", HEAD + "#ffb43d'>⚠ UNTRUSTED -5pp (n=100)</b>"},
        {R"({"all": {"n": 100, "skill_pp": -0.4}})", HEAD + "#ffb43d'>⚠ UNTRUSTED -0pp (n=100)</b>"},
        {R"({"all": {"n": 80, "skill_pp": 10}})", HEAD + "#7fe8ff'>skill +10pp (n=80)</b>"},
        {R"({"all": {"n": 80, "skill_pp": 9.6}})", HEAD + "#cfcfe0'>+10pp (n=80)</b>"},
        {R"({"all": {"n": 60}})", HEAD + "#cfcfe0'>+0pp (n=60)</b>"},
        {R"({"all": {"n": 50.5, "skill_pp": 2.5}})", HEAD + "#cfcfe0'>+2pp (n=50.5)</b>"},
        {R"({"all": {"n": 50, "skill_pp": 1, "fade_skill_pp": 10}})", HEAD + "#cfcfe0'>+1pp (n=50) · FADE +10pp</b>"},
        {R"({"all": {"n": 50, "skill_pp": 1, "fade_skill_pp": 9.9}})", HEAD + "#cfcfe0'>+1pp (n=50)</b>"},
        {R"({"all": {"n": 49, "fade_skill_pp": 10}})", HEAD + "#8a93a8'>unproven (n=49)</b>"},
        {R"({"all": {"n": 60, "band_skill_pp": 0}})", HEAD + "#cfcfe0'>+0pp (n=60)</b> <span style='color:#7a7a92'>band +0pp</span>"},
        {R"({"all": {"n": 60, "band_skill_pp": null}})", HEAD + "#cfcfe0'>+0pp (n=60)</b>"},
        {R"({"all": {"n": 60}, "by_regime": {"P": {"n": 6, "skill_pp": 12.4}, "N": {"n": 5, "skill_pp": 0}, "X": {"n": 4}}})",
         HEAD + "#cfcfe0'>+0pp (n=60)</b> <span style='color:#7a7a92'>· N <span style='color:#ff6b6b'>+0</span> "
                "P <span style='color:#3ce98a'>+12</span></span>"},
        // Texts from the scorer's file are escaped before they reach the rich-text label.
        {R"({"all": {"n": 60}, "by_regime": {"<img src=x>": {"n": 9, "skill_pp": -2}}, "substrate": "5 minutes <b>bold</b>"})",
         HEAD + "#cfcfe0'>+0pp (n=60)</b> <span style='color:#7a7a92'>· &lt;img src=x&gt; <span style='color:#ff6b6b'>-2</span>"
                "</span> <span style='color:#5a5a72'>[5 minutes &lt;b&gt;bold&lt;/b&gt;]</span>"},
        {R"({"all": {"n": 60}, "substrate": "hourly bars"})", HEAD + "#cfcfe0'>+0pp (n=60)</b>"},
        {R"({"all": {"n": 0, "skill_pp": 30}, "by_regime": {"P": {"n": 9}}})", ""},
        {R"({"all": {"n": null}})", ""},
        {R"({"all": {}})", ""},
        {R"({})", ""},
        // Anything the card cannot read shows no line.
        {R"({"all": {"n": "80"}})", ""},
        {R"({"all": {"n": 60}, "by_regime": {"P": {"n": null}}})", ""},
        {R"({"all": {"n": 60}, "by_regime": [1]})", ""},
        {R"({"all": {"n": 60}, "by_regime": {"P": 3}})", ""},
        {R"({"all": 5})", ""},
        {R"({"all": {"n": 60}, "substrate": 5})", ""},
        {R"({"all": {"n": 60, "skill_pp": "high"}})", ""},
        {R"([1, 2])", ""},
        {R"({"all": )", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        // A new Card for each row, because the record is cached by modification time and two rows
        // written in quick succession could carry the same one.
        Card c;
        c.write(row.json);
        EXPECT_EQ(c.html(), row.html);
    }
}

// Walks one card through the life of its file: absent, read, unchanged by time, changed,
// half-written, completed and deleted. The order matters, since each step relies on the record and
// time stamp left by the one before.
TEST(MagnetCard, ModificationTimeCache) {
    Card c;
    EXPECT_EQ(c.html(), "") << "no file";
    EXPECT_EQ(c.tl.magnet._mstats, nullptr);

    c.write(R"({"all": {"n": 0}, "_mt": "overwritten"})");
    EXPECT_EQ(c.html(), "");
    ASSERT_NE(c.tl.magnet._mstats, nullptr) << "the cache is refreshed even when the card shows nothing";
    // The file brings its own _mt, yet the cached record must hold the file's real modification
    // time. If the file's value won, the comparison on the next call would be made against a
    // foreign value.
    EXPECT_EQ(common::get_number(*c.tl.magnet._mstats, "_mt"), common::file_mtime(c.path()));

    // New content at the same modification time is not read.
    const auto t = fs::last_write_time(c.path());
    c.write(R"({"all": {"n": 60}})");
    // Writing set a new time, so the old one is put back; the empty result shows that the time
    // decides, not the content.
    fs::last_write_time(c.path(), t);
    EXPECT_EQ(c.html(), "");
    c.touch(5);
    EXPECT_EQ(c.html(), HEAD + "#cfcfe0'>+0pp (n=60)</b>");
    const auto kept = c.tl.magnet._mstats;

    // A file caught half-written: no line, the old record stays, and every later call retries.
    c.write(R"({"all": {"n": 7)");
    // Each write sets the time to now, and the shift is added to that. Growing shifts of 5, 10 and
    // 15 seconds keep the stamps apart even when the writes fall within the file system's time
    // resolution.
    c.touch(10);
    EXPECT_EQ(c.html(), "");
    EXPECT_EQ(c.tl.magnet._mstats, kept);
    // The second call sees the same time stamp and still gives nothing, so the failed read was not
    // remembered as a valid state.
    EXPECT_EQ(c.html(), "");
    c.write(R"({"all": {"n": 70}})");
    c.touch(15);
    EXPECT_EQ(c.html(), HEAD + "#cfcfe0'>+0pp (n=70)</b>");

    // The file gone: no line, the last record stays for the display.
    const auto last = c.tl.magnet._mstats;
    fs::remove(c.path());
    EXPECT_EQ(c.html(), "");
    EXPECT_EQ(c.tl.magnet._mstats, last);
}

// What reaches the screen: the drawn chart has the graded colour on the target's row.
TEST(MagnetDisplay, LineIsDrawnInItsGradeColourAtTheTarget) {
    MagnetRig r;
    r.card(R"({"all": {"n": 80, "skill_pp": 12.4}})");
    r.next = pick(21480.4);
    r.magnet(21440.0);
    plotkit::PlotGrid& glw = *r.win->frame.glw;
    plotkit::Plot& p = *r.win->frame.p;
    const QSize size(1200, 800);
    glw.resize(size);
    p.set_x_range(0, 100);
    p.set_y_range(21300, 21600);
    // The first render's image is dropped; it is needed because map_to_scene gives positions for
    // the current layout, and rows_with must look at the row where the line was really drawn.
    glw.render_image(size);  // lays the plots out at this size
    QImage img = glw.render_image(size);
    const QColor want = plotkit::color("#7fe8ff");
    // Counts near-matching pixels in the three image rows around a price. The tolerance of 30,
    // summed over the channels, allows for antialiasing, and the clamp keeps a row just outside
    // the image readable. img is captured by reference, so the same lambda measures the later
    // render.
    const auto rows_with = [&](double price) {
        const int y = static_cast<int>(std::lround(p.map_to_scene(QPointF(50, price)).y()));
        int hits = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, std::clamp(y + dy, 0, img.height() - 1));
                hits += std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < 30;
            }
        return hits;
    };
    EXPECT_GT(rows_with(21480.4), 100);
    // 21520 lies above the band's upper edge of 21494.6, so neither the line nor the band may put
    // its colour there.
    EXPECT_EQ(rows_with(21520.0), 0);
    r.next.reset();
    r.magnet(21440.0);
    img = glw.render_image(size);
    EXPECT_EQ(rows_with(21480.4), 0) << "no pick, no line";
}

// The reverse direction, at the gate's lowest passing n of 50: 2 * 21440 - 21400 = 21480, above
// the price, so the arrows swap. Both percentages are ties that go to the even number, 61.5 to 62
// and 40.5 to 40.
TEST(MagnetDisplay, TargetBelowPriceMirrorsAbove) {
    MagnetRig r;
    r.card(R"({"all": {"n": 50, "ctrl_pct": 61.5, "hit_pct": 40.5}})");
    r.next = pick(21400.0, 50.0, "pool", 10.0);
    r.magnet(21440.0);
    EXPECT_EQ(r.label(), "◎ MAGNET ▼ 21,400 ±10 · 50% · pool");
    EXPECT_EQ(r.tl().magnet.mirror_ln->label()->text.toStdString(), "LIKELY ▲ 21,480 · 62% touch (mirror; magnet 40%)");
    EXPECT_EQ(r.tl().magnet.mirror_ln->pos(), 21480.0);
}
