/*
 * Checks how nearby price levels merge into clusters, which sentences the read line builds from
 * levels, live analytics, strip state and desk-2 signals, and how that line keeps its height. The
 * read cases go through one small helper that owns a window rig, hands a price and records to
 * _update_read and returns the label's text. What a case sets on the strip, the alerts or the
 * desk-2 sample must be in place before that call, because the text is built there. The label
 * keeps its last text when a new read has no sentence, so cases that expect the warm-up text start
 * from a fresh window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "desk1/analytics/handshake.h"
#include "desk1_panels/strip/longest.h"
#include "desk1_panels/tests/alert_rig.h"

using namespace alert_testing;
using gex_glowmap::LiveAnalytics;

// ---- Level clustering ----

TEST(ClusterLevels, MergesNeighboursComparedWithTheLastMember) {
    using C = std::vector<LevelCandidate>;
    // Each expected tuple is price, joined tags and note, listed from the lowest price up whatever
    // the input order.
    struct Case {
        const char* what;
        C in;
        double tol;
        std::vector<std::tuple<double, std::string, std::string>> out;
    };
    // The chain case tells the comparison with the last member from one with the cluster's mean or
    // first price. 100, 107 and 114 are 7 apart, so each joins at tolerance 8 and the mean is 107.
    // Measured from the mean of the first two, 103.5, the third would be 10.5 away and would split
    // off. In "two runs" 116 is 9 above 107 and starts a new cluster.
    const Case cases[] = {
        {"empty", {}, 8.0, {}},
        {"one", {{100.0, "A", "N"}}, 8.0, {{100.0, "A", "N"}}},
        {"one without a note", {{100.0, "A", ""}}, 8.0, {{100.0, "A", ""}}},
        {"8.0 apart merge", {{108.0, "B", ""}, {100.0, "A", ""}}, 8.0, {{104.0, "A + B", ""}}},
        {"8.25 apart stay apart", {{100.0, "A", ""}, {108.25, "B", ""}}, 8.0, {{100.0, "A", ""}, {108.25, "B", ""}}},
        {"a chain spans far more than the tolerance", {{114.0, "C", ""}, {100.0, "A", ""}, {107.0, "B", ""}}, 8.0,
         {{107.0, "A + B + C", ""}}},
        {"two runs", {{100.0, "A", ""}, {107.0, "B", ""}, {116.0, "C", ""}}, 8.0, {{103.5, "A + B", ""}, {116.0, "C", ""}}},
        {"a repeated tag once", {{100.0, "A", ""}, {101.0, "B", ""}, {102.0, "A", ""}}, 8.0, {{101.0, "A + B", ""}}},
        {"equal prices keep input order", {{100.0, "Y", ""}, {100.0, "X", ""}}, 8.0, {{100.0, "Y + X", ""}}},
        {"tolerance 0", {{100.0, "A", ""}, {100.0, "B", ""}, {100.5, "C", ""}}, 0.0, {{100.0, "A + B", ""}, {100.5, "C", ""}}},
        {"first non-empty note, lowest price first", {{103.0, "B", "X"}, {100.0, "A", ""}, {104.0, "C", "Y"}}, 8.0,
         {{102.33333333333333, "A + B + C", "X"}}},
        {"a mean over members, not distinct prices", {{100.0, "A", ""}, {100.0, "B", ""}, {106.0, "C", ""}}, 8.0,
         {{102.0, "A + B + C", ""}}},
    };
    for (const Case& c : cases) {
        const auto got = _cluster_levels(c.in, c.tol);
        // Stops the test on a size mismatch, because the loop below indexes the expected list by
        // the result's positions.
        ASSERT_EQ(got.size(), c.out.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].price, std::get<0>(c.out[i])) << c.what;
            EXPECT_EQ(got[i].tags, std::get<1>(c.out[i])) << c.what;
            EXPECT_EQ(got[i].note, std::get<2>(c.out[i])) << c.what;
        }
    }
    // Any other reordering gives the same clusters.
    const C a = {{100.0, "A", ""}, {107.0, "B", ""}, {116.0, "C", "n"}};
    // Order independence is checked with distinct prices, since equal prices keep their input
    // order: Y before X joins as "Y + X".
    const C b = {{116.0, "C", "n"}, {100.0, "A", ""}, {107.0, "B", ""}};
    const auto ra = _cluster_levels(a), rb = _cluster_levels(b);
    ASSERT_EQ(ra.size(), rb.size());
    for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(ra[i].tags, rb[i].tags);
}

// ---- The read ----

namespace {

const char* WARM = "THE READ \xC2\xB7 warming up \xE2\x80\x94 waiting for the options chain\xE2\x80\xA6";
const std::string HEAD = "<span style='color:#6a6a85'>THE READ \xC2\xB7</span> ";
const std::string ABSORB =
    "Dealers are <b>absorbing</b> moves \xE2\x80\x94 chop is likely; fading stretched pushes into walls is the play.";

// Sets just the spot and the regime and leaves the other fields at their defaults, so that a case
// built on it gets the dealer sentence and nothing from implied volatility, skew or flow.
GammaLevels levels(const char* regime) {
    GammaLevels L;
    L.nq_spot = 21000.0;
    L.regime = regime;
    return L;
}

std::shared_ptr<const common::JsonDocument> doc(const char* text) {
    return std::make_shared<const common::JsonDocument>(common::parse_json(text));
}

struct Read {
    AlertRig rig;
    // At the desk's own size: the read fits what it shows into its lines at its width.
    explicit Read(QSize size = QSize(1240, 780)) {
        // The window is resized, shown and its events processed before the first read, so the
        // label has its real width when the text is fitted into its lines.
        rig.win->resize(size);
        rig.win->show();
        QApplication::processEvents();
    }
    // The price, levels and analytics are handed over directly, while the strip and alert state
    // come from the rig. The returned text can be that of an earlier run on the same object if
    // this one had nothing to say.
    std::string run(double px, const GammaLevels& L, const LiveAnalytics* lv = nullptr) {
        _update_read(dock_context(*rig.win), px, L, lv, rig.tl().strip, rig.tl().alerts);
        return rig.tl().strip.read_lbl->text().toStdString();
    }
    // Builds a new desk-2 sample on each call, so nothing carries over from an earlier one. A null
    // argument leaves that document unset: no signals, or no trust ledger.
    void desk2(const char* sig, const char* stats) {
        auto t2 = std::make_shared<gex_glowmap::FlowDeskSignals>();
        if (sig) t2->sig = doc(sig);
        if (stats) t2->stats = doc(stats);
        rig.win->analytics._t2sig = t2;
    }
};

}  // namespace

TEST(TheRead, NothingDecisiveKeepsTheLabel) {
    Read r;
    EXPECT_EQ(r.run(21000.0, GammaLevels{}), WARM);  // no levels, record, move or desk-2 sample
    LiveAnalytics lv;
    // Every input sits exactly on a quiet value: realized over implied is 0.2 / 0.2 = 1.0, the
    // book is at 0.2, the tide at -25 and the lean at 0.3. The flow limits are therefore
    // exclusive, and the table in the next test steps just past them with 0.21, 26 and -0.31.
    lv.rv = 0.2;
    lv.book.obi = 0.2;
    lv.tide_net = -25.0;
    GammaLevels L = levels("POSITIVE");
    L.atm_iv = 0.2;
    L.flow_lean = 0.3;
    EXPECT_EQ(r.run(21000.0, L, &lv), HEAD + ABSORB);  // vrp 1.0 and every flow at its edge: quiet
    EXPECT_EQ(r.run(21000.0, GammaLevels{}), HEAD + ABSORB);  // a read with no sentence leaves the last one
}

TEST(TheRead, SentencesInOrderWithTheirEdges) {
    struct Case {
        const char* what;
        std::function<void(Read&, GammaLevels&, LiveAnalytics&)> set;
        double px;
        std::string want;
    };
    // The share used is the strip's own reading, never worked out again from another price.
    const auto em = [](Read& r, double used) {
        // The share is stored by hand and no strip refresh runs before the read. The prices agree
        // with it: 21125 is 125 points from the anchor, and 125 / 100 is 1.25.
        r.rig.tl().strip.em_anchor = 21000.0;
        r.rig.tl().strip.em_day = 100.0;
        r.rig.tl().strip.em_used = used;
    };
    // The range and VRP limits are inclusive: a share of 1.0 already reads as past the range and
    // 0.99 does not, and VRP speaks at 0.90 and at 1.20. The split literal before "100 pts" is
    // needed because a hex escape takes in every hex digit that follows it, so the digits would
    // otherwise become part of the escape.
    const Case cases[] = {
        {"past the range", [&](Read& r, GammaLevels& L, LiveAnalytics&) { em(r, 1.25); L = levels("POSITIVE"); }, 21125.0,
         HEAD + ABSORB + "&nbsp; Price is <b>past today's expected range</b> (125% used, above 21,000) \xE2\x80\x94 statistically stretched."},
        {"exactly at the edge below", [&](Read& r, GammaLevels&, LiveAnalytics&) { em(r, 1.0); }, 20900.0,
         HEAD + "Price is <b>past today's expected range</b> (100% used, below 21,000) \xE2\x80\x94 statistically stretched."},
        {"99 % used", [&](Read& r, GammaLevels&, LiveAnalytics&) { em(r, 0.99); }, 21099.0,
         HEAD + "Price has used <b>99%</b> of the range options priced in for today (\xC2\xB1" "100 pts)."},
        {"negative gamma", [](Read&, GammaLevels& L, LiveAnalytics&) { L = levels("NEGATIVE"); }, 21000.0,
         HEAD + "Dealers are <b>amplifying</b> moves \xE2\x80\x94 trends can run; don't step in front of momentum."},
        {"vrp exactly 0.9", [](Read&, GammaLevels& L, LiveAnalytics& lv) { L.atm_iv = 0.2; lv.rv = 0.18; }, 21000.0,
         HEAD + "The tape is moving <b>less</b> than options expected (VRP 0.90) \xE2\x80\x94 favors mean-reversion."},
        {"vrp exactly 1.2", [](Read&, GammaLevels& L, LiveAnalytics& lv) { L.atm_iv = 0.25; lv.rv = 0.3; }, 21000.0,
         HEAD + "The tape is moving <b>more</b> than options expected (VRP 1.20) \xE2\x80\x94 breakouts are real, careful fading."},
        {"all three flow clauses", [](Read&, GammaLevels& L, LiveAnalytics& lv) {
             // The three clauses carry their own signs, so one negative and two positive values
             // show that a direction is not shared between them.
             L.flow_lean = -0.31;
             lv.book.obi = 0.21;
             lv.tide_net = 26.0;
         }, 21000.0,
         HEAD + "Right now dealer hedging is a net <b>weight down</b> and the resting book leans <b>bid</b> and option flow is "
                "forcing dealers to <b>buy</b>."},
        {"fear at 0.75", [](Read&, GammaLevels& L, LiveAnalytics&) { L.skew_bias = 0.75; }, 21000.0,
         HEAD + "Options are paying up for <b>crash protection</b> \xE2\x80\x94 fear is elevated."},
        {"greed at -0.75", [](Read&, GammaLevels& L, LiveAnalytics&) { L.skew_bias = -0.75; }, 21000.0,
         HEAD + "Options are chasing <b>upside</b> \xE2\x80\x94 greed is elevated."},
        {"a drive", [](Read& r, GammaLevels&, LiveAnalytics&) { r.rig.tl().strip.open_type = "DRIVE \xE2\x86\x91"; }, 21000.0,
         HEAD + "The open was a <b>DRIVE</b> \xE2\x80\x94 trend-day odds elevated; fading is fighting the day type."},
        {"a balance", [](Read& r, GammaLevels&, LiveAnalytics&) { r.rig.tl().strip.open_type = "BALANCE"; }, 21000.0,
         HEAD + "The open <b>balanced</b> inside the overnight range \xE2\x80\x94 rotation day favored; edges are fadeable."},
        {"test and go says nothing", [](Read& r, GammaLevels&, LiveAnalytics&) { r.rig.tl().strip.open_type = "TEST+GO \xE2\x86\x91"; },
         21000.0, WARM},
        {"a live vanna crush", [](Read& r, GammaLevels&, LiveAnalytics&) { r.rig.tl().alerts.vanna_lbl->show(); }, 21000.0,
         HEAD + "<b>VANNA CRUSH is live</b> \xE2\x80\x94 vol is deflating with dealers positioned as forced buyers."},
        {"a hidden vanna banner", [](Read&, GammaLevels&, LiveAnalytics&) {}, 21000.0, WARM},
    };
    for (const Case& c : cases) {
        // A new window for each case, because a leftover sentence from the case before would stay
        // on the label and hide a wrongly silent read.
        Read r;
        GammaLevels L;
        LiveAnalytics lv;
        c.set(r, L, lv);
        EXPECT_EQ(r.run(c.px, L, &lv), c.want) << c.what;
    }
}

TEST(TheRead, TrustGate) {
    struct Case {
        const char* cell;
        // Three outcomes: nullopt mutes the sensor, an empty string lets it speak plainly, and a
        // non-empty string is the suffix put after its words.
        std::optional<std::string> want;
    };
    // Two ways to pass: 30 samples with a skill of 3, or 15 samples with a skill of 10, which
    // earns the collecting suffix. 29 samples with 9.9 miss both. UNSTABLE and IMPLAUSIBLE mute a
    // cell even at 300 samples, while COLLECTING does not.
    const auto stats = common::parse_json(R"({
        "proven": {"n": 30, "skill_pp": 3},
        "young_weak": {"n": 29, "skill_pp": 9.9},
        "young": {"n": 15, "skill_pp": 10, "flags": ["COLLECTING"]},
        "tiny": {"n": 14, "skill_pp": 50},
        "no_skill": {"n": 300, "skill_pp": null},
        "unstable": {"n": 300, "skill_pp": 20, "flags": ["UNSTABLE"]},
        "implausible": {"n": 300, "skill_pp": 20, "flags": ["IMPLAUSIBLE"]},
        "no_n": {"skill_pp": 20}
    })");
    const Case cases[] = {{"proven", ""},          {"young_weak", std::nullopt}, {"young", " (collecting)"},
                          {"tiny", std::nullopt},  {"no_skill", std::nullopt},   {"unstable", std::nullopt},
                          {"implausible", std::nullopt}, {"no_n", std::nullopt}, {"missing", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(_ok(stats, c.cell), c.want) << c.cell;
    // A count that is not a number throws instead of muting the one cell. That is how a malformed
    // ledger comes to drop the whole flow desk clause in the next test.
    EXPECT_THROW(_ok(common::parse_json(R"({"x": {"n": "many", "skill_pp": 5}})"), "x"), std::exception);
}

TEST(TheRead, FlowDeskClauseSpeaksOnlyWhenTrustedAndEscapesDesk2Text) {
    const char* trusted = R"({"resil_slow": {"n": 40, "skill_pp": 4}, "burst": {"n": 20, "skill_pp": 12},
                              "ofi": {"n": 40, "skill_pp": 5}})";
    const std::string fd = "<span style='color:#9fd8ff'>FLOW DESK:</span> ";
    Read r;
    // Both numbers sit on their inclusive limits: an age of 20 minutes and a z of -2.0 speak,
    // while 20.1 and -1.9 below stay mute. The burst text holds markup because the label renders
    // rich text, so it has to arrive escaped. Its cell has 20 samples and no flag, yet gets the
    // suffix, so the suffix follows from the count.
    r.desk2(R"({"resil": "SLOW", "resil_age_min": 20, "burst": "BUY<b>", "ofi_z": -2.0})", trusted);
    EXPECT_EQ(r.run(21000.0, GammaLevels{}),
              HEAD + fd + "swept liquidity is NOT refilling \xE2\x80\x94 vacuum, continuation context; BUY&lt;b&gt; print-burst "
                          "live (collecting); book pressure z -2.0.");

    struct Case {
        const char* sig;
        const char* stats;
        std::string want;
    };
    // An age of 0 counts as fresh and is not taken for a missing one, which is why it has its own
    // case beside the one without an age.
    const Case cases[] = {
        {R"({"resil": "SLOW", "resil_age_min": 0})", trusted,
         HEAD + fd + "swept liquidity is NOT refilling \xE2\x80\x94 vacuum, continuation context."},
        {R"({"resil": "SLOW", "resil_age_min": 20.1, "ofi_z": -1.9})", trusted, WARM},
        {R"({"resil": "SLOW"})", trusted, WARM},  // no age: 99 minutes
        {R"({"resil": "MID", "resil_age_min": 1, "burst": ""})", trusted, WARM},
        {R"({"ofi_z": 2.5})", trusted, HEAD + fd + "book pressure z +2.5."},
        {R"({"ofi_z": 2.5})", nullptr, WARM},  // no trust ledger: every sensor mute
        {nullptr, trusted, WARM},             // no fresh heartbeat
        {R"({"ofi_z": 2.5})", R"({"ofi": {"n": 40, "skill_pp": 5, "flags": ["UNSTABLE"]}})", WARM},
    };
    for (const Case& c : cases) {
        Read q;
        q.desk2(c.sig, c.stats);
        EXPECT_EQ(q.run(21000.0, GammaLevels{}), c.want) << (c.sig ? c.sig : "(no sig)");
    }

    // A malformed ledger cell drops the whole clause; the other sentences still show.
    Read bad;
    // The signals hold just the book pressure, whose own cell is valid. The bad cell belongs to a
    // sensor with nothing to say, and the clause is still dropped.
    bad.desk2(R"({"ofi_z": 3})", R"({"resil_slow": {"n": "lots", "skill_pp": 4}, "ofi": {"n": 40, "skill_pp": 5}})");
    EXPECT_EQ(bad.run(21000.0, levels("POSITIVE")), HEAD + ABSORB);
    Read odd;
    odd.desk2(R"(["not", "a", "record"])", trusted);
    EXPECT_EQ(odd.run(21000.0, levels("POSITIVE")), HEAD + ABSORB);
}

// Every sentence at once is about twice what the read's lines hold at 1240: the last ones are left
// out whole, and what lies under the read stays where it is across its shortest and longest forms.
TEST(TheRead, KeepsOneHeightAndLeavesOutItsLastSentencesWhole) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Read r(size);
        QLabel& read = *r.rig.tl().strip.read_lbl;
        // What lies under the read starts at its bottom (the vanna banner, shown here, lies further down).
        auto top = [&] { return read.mapTo(r.rig.win.get(), QPoint(0, read.height())).y(); };
        // Measured with the warm-up text showing; every later read at this width has to leave the
        // same position.
        const int start = top();

        r.run(21000.0, levels("POSITIVE"));
        QApplication::processEvents();
        EXPECT_EQ(top(), start);

        r.rig.tl().strip.em_anchor = 21000.0;
        r.rig.tl().strip.em_day = 100.0;
        r.rig.tl().strip.open_type = "BALANCE";
        r.rig.tl().alerts.vanna_lbl->show();
        // 20 samples with a skill of 12 pass in the collecting tier, whose suffix makes the clause
        // longer than a proven one.
        r.desk2(R"({"resil": "SLOW", "resil_age_min": 2, "burst": "SELL", "ofi_z": 8.8})",
                R"({"resil_slow": {"n": 20, "skill_pp": 12}, "burst": {"n": 20, "skill_pp": 12},
                    "ofi": {"n": 20, "skill_pp": 12}})");
        GammaLevels L = levels("NEGATIVE");
        L.atm_iv = 0.1;
        L.flow_lean = 0.9;
        L.skew_bias = 0.9;
        LiveAnalytics lv;
        lv.rv = 0.9;
        lv.book.obi = -0.9;
        lv.tide_net = -99.0;
        const std::string longest = r.run(29888.0, L, &lv);
        QApplication::processEvents();
        EXPECT_EQ(top(), start);
        // heightForWidth gives the height the wrapped text needs at the label's width, so this
        // bound means that no line is clipped.
        EXPECT_LE(read.heightForWidth(read.width()), read.height());
        // Whole sentences from the first; at 1240 the flow desk's clause (the last) is left out.
        EXPECT_EQ(longest.rfind(HEAD + "Dealers are <b>amplifying</b>", 0), 0u);
        // A read cut inside a sentence would normally lose its closing full stop.
        EXPECT_EQ(longest.back(), '.');
        if (size.width() == 1240) {
            EXPECT_EQ(longest.find("FLOW DESK"), std::string::npos);
        }
        EXPECT_NE(longest.find("The tape is moving <b>more</b>"), std::string::npos);

        r.run(21000.0, levels("POSITIVE"));
        QApplication::processEvents();
        EXPECT_EQ(top(), start);

        // A new width takes the read's lines there at once, and what shows fits again.
        r.rig.win->resize(size.width() - 300, size.height());
        QApplication::processEvents();
        r.run(21000.0, levels("NEGATIVE"));
        QApplication::processEvents();
        // The position is measured again, since a narrower window may wrap the strip and the read
        // into other heights than before.
        const int narrow = top();
        r.run(29888.0, L, &lv);
        QApplication::processEvents();
        EXPECT_EQ(top(), narrow);
        EXPECT_LE(read.heightForWidth(read.width()), read.height());
    }
}
