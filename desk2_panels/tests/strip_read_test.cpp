// The header strip and the desk read on a built window: the strip's cases as one table (a book
// age of 0.0 is fresh), its colours and number forms, the chip tooltip; the read's trust gate,
// thresholds, priority and escaping.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "deskkit/parts.h"
#include "common/clock.h"
#include "common/json.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/tests/window_rig.h"

namespace {

using tarsel2::StripPayload;
using tarsel2_panels_testing::WindowRig;

// The strip as it reads: its chips are held together with no-break spaces and word joiners.
std::string strip_text(WindowRig& rig) {
    return rig.t2.frame.strip->text().replace("&nbsp;", " ").remove(deskkit::WORD_JOINER).toStdString();
}
std::string read_text(WindowRig& rig) { return rig.t2.frame.read->text().toStdString(); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// The text goes in as it is, so expected parts that contain markup have to be passed already
// escaped.
std::string in(const char* color, const std::string& text) {
    return std::string("<span style='color:") + color + "'>" + text + "</span>";
}

// A baseline in which everything reads well: connected, fresh book, all numbers present. The chip
// list, ledger and stage fields keep their defaults, so a test adds just the trouble it wants to
// see.
StripPayload live() {
    StripPayload d;
    d.connected = true;
    d.px = 21345.25;
    d.book_age = 0.3;
    d.book_n = 57;
    d.vpin_pctl = 63.0;
    d.tide_cum = 987.6;
    d.tide_n = 12;
    return d;
}

TEST(Tarsel2Strip, TheDotIsGreenOnlyForALiveBridgeAndAFreshBook) {
    struct Case {
        bool connected;
        std::optional<double> age;
        const char* color;
    };
    const std::vector<Case> cases = {
        {true, 0.0, tarsel2_panels::GRN},  {true, 7.9, tarsel2_panels::GRN},
        {true, 8.0, tarsel2_panels::RED},  {true, std::nullopt, tarsel2_panels::RED},
        {false, 0.3, tarsel2_panels::RED},
    };
    WindowRig rig;
    for (const Case& c : cases) {
        StripPayload d = live();
        d.connected = c.connected;
        d.book_age = c.age;
        tarsel2_panels::update_strip(rig.t2, d);
        const std::string dot = tarsel2_panels::_dot(c.color) + " <b>FLOW DESK</b>";
        // Finding the dot at position 0 means that the strip starts with it, so the same markup
        // further along would not satisfy the check.
        EXPECT_EQ(strip_text(rig).rfind(dot, 0), 0u) << c.connected << " " << c.age.value_or(-1);
    }
}

TEST(Tarsel2Strip, ALiveStripReadsAsTheDeskWritesIt) {
    WindowRig rig;
    // The strip ends with the time of day, so the clock is pinned to make the whole line
    // predictable.
    rig.clock.set(common::local_epoch(2026, 3, 16, 14, 32, 5).value());
    auto& s = rig.t2.state;
    s.lv_src = "TARSEL";
    s.regime = "POSITIVE";
    // A fraction shown in points of a hundredth: 0.0123 becomes +1.2vp.
    s.vrp2 = 0.0123;
    StripPayload d = live();
    d.integ = {{"book", "ok", "BOOK 57", "levels"}, {"feed", "ok", "FEED 0s", "age"}};
    tarsel2_panels::update_strip(rig.t2, d);
    const std::string sep = "  ·  ";
    // The whole line is compared, which fixes the order of the chips and their separators as well
    // as their texts. The tide of 987.6 is rounded to +988.
    const std::string want = tarsel2_panels::_dot(tarsel2_panels::GRN) + " <b>FLOW DESK</b>" + sep +
                             "NQ <b>21,345.25</b>" + sep + "book 0.3s · 57 lvls" + sep +
                             in(tarsel2_panels::GRN, "LV:TARSEL") + sep + in(tarsel2_panels::GRN, "POS γ") + sep +
                             "VRP2 +1.2vp" + sep + "VPIN p63" + sep + "TIDE Σ +988" + sep +
                             in(tarsel2_panels::GRN, "INTEG ✓") + sep + "14:32:05";
    EXPECT_EQ(strip_text(rig), want);
    EXPECT_TRUE(has(strip_text(rig), "book"));
    // The long line never widens the window past its 1500 px.
    rig.settle();
    // A label that cannot wrap asks for its full text width, and the window's layout would pass
    // that demand on, so both the hint and the actual width are checked.
    EXPECT_LE(rig.win->minimumSizeHint().width(), 1500);
    EXPECT_EQ(rig.win->width(), 1500);
}

// The lines a label's rich text falls into at the label's width, no-break spaces read as spaces.
std::vector<std::string> wrapped_lines(QLabel& l) {
    // The label does not expose where it broke its lines, so the same rich text is laid out again
    // with the label's font and inner width. Font, margin and width must all match the label, or
    // the breaks found here would differ from those on screen.
    QTextDocument doc;
    doc.setDefaultFont(l.font());
    doc.setDocumentMargin(0);
    doc.setHtml(l.text());
    doc.setTextWidth(l.contentsRect().width());
    (void)doc.size();  // lays the text out
    std::vector<std::string> lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i);
            // Line positions count within the block's text. No-break spaces become plain ones and
            // U+FEFF is dropped so that a chip can be searched for in its readable form.
            lines.push_back(b.text().mid(line.textStart(), line.textLength()).replace(QChar(0xa0), ' ')
                                .remove(QChar(0xFEFF)).toStdString());
        }
    return lines;
}

// Wherever the wrapped strip breaks, every chip stays whole on one line.
TEST(Tarsel2Strip, AStaleFeedGreysThePriceAndLeadsTheReadUntilItComesBack) {
    WindowRig rig;
    rig.clock.set(common::local_epoch(2026, 3, 16, 14, 32, 5).value());
    const std::string price = "NQ <b>21,345.25</b>";
    const std::string grey_price = in(tarsel2_panels::GRY, price);
    StripPayload d = live();
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), price));
    EXPECT_FALSE(has(strip_text(rig), grey_price));
    EXPECT_EQ(read_text(rig), "DESK READ · collecting…");  // a live strip leaves the read to its own updates

    // The book last moved 56 s ago: stale since then, however long it stays so.
    d.book_age = 56.0;
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), grey_price));
    // The moment is the clock less the book's age: 14:32:05 minus 56 s is 14:31:09. Ten seconds
    // later the age is 66 s, which gives the same moment, so the text stays still while the feed
    // is down.
    const std::string lead = "DESK READ · feed stale since 14:31:09 — readings held";
    EXPECT_EQ(read_text(rig), lead);  // never "nothing loud" over a stale feed
    rig.clock.advance(10.0);
    d.book_age = 66.0;
    rig.t2.state.ofi_z = -2.0;
    // Strip updates alone rewrite the read while the feed is stale, with no call to update_read.
    // Other signals still follow the stale notice, which keeps the first place.
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_EQ(read_text(rig), lead + "  ·  order flow is pressing DOWN (OFI z -2.0)");
    // A dropped bridge is stale too, with its book's age.
    d.connected = false;
    // Half a second would be fresh, so the lost connection alone makes this stale. The clock
    // stands at 14:32:15, and 14:32:14.5 is shown without its fraction.
    d.book_age = 0.5;
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), grey_price));
    EXPECT_EQ(read_text(rig).rfind("DESK READ · feed stale since 14:32:14 — readings held", 0), 0u) << read_text(rig);

    // Back by itself with the feed.
    d.connected = true;
    // The age is still 0.5, so reconnecting is enough to clear the state. This update must also
    // drop the notice from the read, or it would linger until the next one.
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_FALSE(has(strip_text(rig), grey_price));
    EXPECT_EQ(read_text(rig), "DESK READ · order flow is pressing DOWN (OFI z -2.0)");
}

TEST(Tarsel2Strip, WrapsOnlyBetweenChips) {
    for (const int width : {1500, 1600, 1920}) {
        WindowRig rig(nullptr, QSize(width, 950));
        rig.t2.state.lv_src = "TARSEL";
        rig.t2.state.regime = "NEGATIVE";
        StripPayload d = live();
        d.px = 30564.0;
        d.book_n = 3000;
        d.vpin_pctl.reset();
        d.tide_cum = -1169.0;
        d.integ = {{"book", "warn", "BOOK", "levels"}};
        tarsel2_panels::update_strip(rig.t2, d);
        rig.settle();
        const auto lines = wrapped_lines(*rig.t2.frame.strip);
        // Without at least one break at this width, the search for split chips below would pass
        // with nothing tested.
        if (width == 1500) {
            EXPECT_GE(lines.size(), 2u) << "the strip wraps at the desk's own size";
        }
        for (const std::string& chip : std::vector<std::string>{"FLOW DESK", "NQ 30,564.00", "book 0.3s · 3000 lvls", "LV:TARSEL", "NEG γ",
                                       "VRP2 —", "VPIN —", "TIDE Σ -1,169", "INTEG ⚠",
                                       common::local_hms(rig.clock.now())}) {
            // Each chip is looked for within single lines, so one that was split over a break
            // matches none of them.
            const bool whole = std::any_of(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return has(l, chip); });
            EXPECT_TRUE(whole) << width << ": " << chip;
        }
    }
}

TEST(Tarsel2Strip, SourcesRegimesAndNumberForms) {
    struct Case {
        std::optional<std::string> src, regime;
        std::optional<double> vrp2, vpin;
        double tide;
        std::vector<std::string> parts;
    };
    using tarsel2_panels::AMB;
    using tarsel2_panels::GRN;
    using tarsel2_panels::GRY;
    using tarsel2_panels::RED;
    // Only TARSEL is green and OWN amber among the sources; others, and an absent one, are grey.
    // The regime is cut to three characters, not bytes: each Greek letter here takes two bytes,
    // and a byte cut would leave broken text. Signs are decided after rounding, so -0.0004, which
    // is -0.04vp, shows as 0.0vp.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0,
         {in(GRY, "LV:STALE"), in(GRY, "? γ"), "VRP2 —", "VPIN —", "TIDE Σ 0"}},
        {"OWN", "NEGATIVE", -0.004, 87.4, -870.0, {in(AMB, "LV:OWN"), in(RED, "NEG γ"), "VRP2 -0.4vp", "VPIN p87", "TIDE Σ -870"}},
        {"ELSEWHERE", "FLAT", 0.0, 0.0, 0.4, {in(GRY, "LV:ELSEWHERE"), in(GRY, "FLA γ"), "VRP2 0.0vp", "VPIN p0", "TIDE Σ 0"}},
        // What rounds to zero carries no sign.
        {"OWN", "FLAT", -0.0004, -0.2, -0.4, {"VRP2 0.0vp", "VPIN p0", "TIDE Σ 0"}},
        {"<i>", "ΓΔΘΛ", 0.1, 99.6, 12345.4, {in(GRY, "LV:&lt;i&gt;"), in(GRY, "ΓΔΘ γ"), "VRP2 +10.0vp", "VPIN p100", "TIDE Σ +12,345"}},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        rig.t2.state.lv_src = c.src;
        rig.t2.state.regime = c.regime;
        rig.t2.state.vrp2 = c.vrp2;
        StripPayload d = live();
        d.vpin_pctl = c.vpin;
        d.tide_cum = c.tide;
        tarsel2_panels::update_strip(rig.t2, d);
        const std::string text = strip_text(rig);
        for (const std::string& part : c.parts) EXPECT_TRUE(has(text, part)) << part << " in " << text;
    }
}

// An empty payload has no price and no book age, and both become dashes; the level count is a
// plain number and shows as 0.
TEST(Tarsel2Strip, AMissingPriceAndBookShowDashes) {
    WindowRig rig;
    StripPayload d;
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), "NQ —"));
    EXPECT_TRUE(has(strip_text(rig), "book —s · 0 lvls"));
}

TEST(Tarsel2Strip, TheWorstChipColoursIntegAndTheTooltipListsThemAsText) {
    using tarsel2_panels::AMB;
    using tarsel2_panels::GRN;
    using tarsel2_panels::GRY;
    using tarsel2_panels::RED;
    // Desk 2's own amber, not desk 1's.
    ASSERT_EQ(std::string(AMB), "#ffe14d");
    struct Case {
        std::vector<std::string> levels;
        std::string part;
    };
    // The worst level wins wherever it stands in the list: bad over warn, warn over off, off over
    // ok. Off turns the chip grey but keeps the check mark. An unknown level, here an empty
    // string, is grey too but gets the warning sign, so it is never shown as good.
    const std::vector<Case> cases = {
        {{"ok", "ok"}, in(GRN, "INTEG ✓")},   {{"ok", "off"}, in(GRY, "INTEG ✓")},
        {{"warn", "off"}, in(AMB, "INTEG ⚠")}, {{"ok", "bad", "warn"}, in(RED, "INTEG ⚠")},
        {{"", "ok"}, in(GRY, "INTEG ⚠")},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        StripPayload d = live();
        for (const auto& l : c.levels) d.integ.push_back({"k", l, "BOOK 57", "levels"});
        tarsel2_panels::update_strip(rig.t2, d);
        EXPECT_TRUE(has(strip_text(rig), c.part)) << c.part;
    }
    WindowRig rig;
    const QString first_tip = rig.t2.frame.strip->toolTip();
    StripPayload d = live();
    // The tooltip is rich text, so names and details from the payload must be escaped to appear as
    // written instead of being taken as tags.
    d.integ = {{"x", "warn", "X <b>ES</b>", "cross <root>"}};
    tarsel2_panels::update_strip(rig.t2, d);
    const QString tip = rig.t2.frame.strip->toolTip();
    EXPECT_TRUE(tip.contains("FEED INTEGRITY (live):")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("  X &lt;b&gt;ES&lt;/b&gt;: cross &lt;root&gt;")) << tip.toStdString();
    // An empty chip list keeps the last tooltip and shows no INTEG part.
    d.integ.clear();
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_EQ(rig.t2.frame.strip->toolTip(), tip);
    EXPECT_FALSE(has(strip_text(rig), "INTEG"));
    // The tooltip kept above must be the one from the live chips, not the text the window started
    // with.
    EXPECT_NE(first_tip, tip);
}

// The ledger's trouble: a short amber part on the strip, its words first on the read line,
// both gone once the rows are written.
TEST(Tarsel2Strip, ALedgerThatKeepsRowsWaitingShowsUntilItWritesAgain) {
    WindowRig rig;
    // A loud signal is present so that the read shows the ledger's words coming before it.
    rig.t2.state.ofi_z = 2.5;
    StripPayload d = live();
    d.ledger = "ledger busy (/data/tarsel2_lab.db: database is locked) — 3 rows queued, retrying";
    d.ledger_queued = 3;
    // The payload goes to the strip alone, and update_read is given no payload. The ledger's words
    // therefore reach the read through what the strip update leaves in the window's state, and the
    // order of the two calls matters.
    tarsel2_panels::update_strip(rig.t2, d);
    tarsel2_panels::update_read(rig.t2);
    EXPECT_TRUE(has(strip_text(rig), in(tarsel2_panels::AMB, "LEDGER ⚠ 3 queued"))) << strip_text(rig);
    EXPECT_EQ(read_text(rig).rfind("DESK READ · " + d.ledger + "  ·  order flow is pressing UP", 0), 0u)
        << read_text(rig);

    // A cause that passes other than a lock is named.
    d.ledger = "ledger cannot write (/data/tarsel2_lab.db: database or disk is full) — 4 rows queued, retrying";
    d.ledger_queued = 4;
    // The short reason is for the strip, after the count; the full sentence with the path goes to
    // the read.
    d.ledger_reason = "disk full";
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), in(tarsel2_panels::AMB, "LEDGER ⚠ 4 queued — disk full"))) << strip_text(rig);

    d.ledger.clear();
    d.ledger_queued = 0;
    d.ledger_reason.clear();
    // Clearing needs both calls again: the strip update takes in the empty ledger text, and the
    // read then drops its lead.
    tarsel2_panels::update_strip(rig.t2, d);
    tarsel2_panels::update_read(rig.t2);
    EXPECT_FALSE(has(strip_text(rig), "LEDGER")) << strip_text(rig);
    EXPECT_FALSE(has(read_text(rig), "ledger")) << read_text(rig);
}

TEST(Tarsel2Strip, StagesThatKeepFailingOrDoNotFinishShowByNameInRed) {
    WindowRig rig;
    StripPayload d = live();
    // Stages arrive as keys and are shown by name: "5" as vol and "60" as minute. Failing stages
    // are listed by name alone, while a slow one has the word added.
    d.failing = {"5", "60"};
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), in(tarsel2_panels::RED, "STAGE ⚠ vol, minute"))) << strip_text(rig);
    d.failing.clear();
    d.slow = {"60"};
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_TRUE(has(strip_text(rig), in(tarsel2_panels::RED, "STAGE ⚠ minute slow"))) << strip_text(rig);
    d.slow.clear();
    tarsel2_panels::update_strip(rig.t2, d);
    EXPECT_FALSE(has(strip_text(rig), "STAGE")) << strip_text(rig);
}

// ---- the desk read ----

void set_trust(WindowRig& rig, const std::string& json) {
    auto st = std::make_shared<tarsel2::TrustStats>();
    st->doc = common::parse_json(json);
    rig.t2.trust_stats = std::shared_ptr<const tarsel2::TrustStats>(st);
}

// A signal is muted when its cell has at least 30 samples and a skill below zero, unless it is
// flagged COLLECTING. So 29 samples at -5 still speak, 30 at -0.1 do not, and a skill of exactly 0
// does. Other flags, such as UNSTABLE, give no exemption, and a cell without a skill or a null one
// counts as ungraded.
TEST(Tarsel2Read, TheTrustGateMutesOnlyGradedNegativeSkill) {
    struct Case {
        const char* cell;
        bool speaks;
    };
    const std::vector<Case> cases = {
        {R"({"n": 29, "skill_pp": -5})", true},
        {R"({"n": 30, "skill_pp": -0.1})", false},
        {R"({"n": 30, "skill_pp": 0})", true},
        {R"({"n": 200, "skill_pp": -3, "flags": ["COLLECTING"]})", true},
        {R"({"n": 200, "skill_pp": -3, "flags": ["UNSTABLE"]})", false},
        {R"({"n": 200})", true},
        {R"(null)", true},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        set_trust(rig, std::string(R"({"ofi": )") + c.cell + "}");
        rig.t2.state.ofi_z = -2.4;
        tarsel2_panels::update_read(rig.t2);
        EXPECT_EQ(has(read_text(rig), "order flow is pressing DOWN (OFI z -2.4)"), c.speaks) << c.cell;
    }
    // No ledger at all: both gated signals speak.
    WindowRig rig;
    // Both values sit exactly on their limits, which shows that 2.0 and 90 already count as loud.
    rig.t2.state.ofi_z = 2.0;
    rig.t2.state.vpin_pctl = 90.0;
    tarsel2_panels::update_read(rig.t2);
    EXPECT_EQ(read_text(rig),
              "DESK READ · order flow is pressing UP (OFI z +2.0)  ·  tape toxicity is extreme (VPIN p90) — "
              "liquidity gets thin, moves slip");
}

TEST(Tarsel2Read, ThresholdsPriorityAndTheQuietLine) {
    WindowRig rig;
    auto& s = rig.t2.state;
    // Just under the limits of 2 and 90, neither signal speaks. Firming on highs and an end-of-day
    // call with direction 0 add nothing either, so the quiet line remains.
    s.ofi_z = 1.99;
    s.vpin_pctl = 89.9;
    s.firming = "FIRM_ON_HIGHS";
    s.eod = due_flows::EodCall{true, 0, "MOMENTUM", 0.5, 0.0, ""};
    tarsel2_panels::update_read(rig.t2);
    EXPECT_EQ(read_text(rig),
              "DESK READ · nothing loud — instruments collecting; hover any row to learn what it watches");

    // Six signals are set and the read has room for three, taken by priority: order flow,
    // toxicity, firming. The vol flip, the end-of-day call and the bar line are left out.
    s.ofi_z = -2.0;
    s.vpin_pctl = 93.0;
    s.firming = "SOFT_ON_LOWS";
    s.svb_flip = true;
    s.eod = due_flows::EodCall{true, 1, "REVERSION", 0.62, 0.0, ""};
    s.bar_line = "call wall holds 71%";
    tarsel2_panels::update_read(rig.t2);
    EXPECT_EQ(read_text(rig),
              "DESK READ · order flow is pressing DOWN (OFI z -2.0)  ·  tape toxicity is extreme (VPIN p93) — "
              "liquidity gets thin, moves slip  ·  price made lows but fixed-strike vol went SOFT — urgency fading");

    // Clearing the stronger signals lets the waiting ones through without setting them again. The
    // end-of-day call's direction of 1 reads as UP, and the bar line's markup is escaped.
    s.ofi_z.reset();
    s.vpin_pctl.reset();
    s.firming.reset();
    s.svb_flip.reset();
    s.bar_line = "<b>wall</b>";
    tarsel2_panels::update_read(rig.t2);
    EXPECT_EQ(read_text(rig),
              "DESK READ · EOD flow call: REVERSION — last 30min leans UP (conf 0.62)  ·  &lt;b&gt;wall&lt;/b&gt;");
}

// A cell the file spoils is no grade, as a missing cell: the gate falls back the same way.
TEST(Tarsel2Read, ABadLedgerCellReadsAsAMissingOne) {
    WindowRig rig;
    rig.t2.state.ofi_z = 3.0;
    // The ledger has a grade for another signal and none for order flow. The read it produces is
    // the reference that each spoiled cell must reproduce exactly.
    set_trust(rig, R"({"burst": {"n": 40, "skill_pp": 1}})");
    tarsel2_panels::update_read(rig.t2);
    const std::string missing = read_text(rig);
    for (const char* bad : {R"({"n": "many", "skill_pp": -3})", R"({"n": 40, "skill_pp": NaN})", R"({"n": NaN, "skill_pp": -3})"}) {
        SCOPED_TRACE(bad);
        set_trust(rig, R"({"burst": {"n": 40, "skill_pp": 1}, "ofi": )" + std::string(bad) + "}");
        tarsel2_panels::update_read(rig.t2);
        EXPECT_EQ(read_text(rig), missing);
    }
    // This guards the comparison itself: with 40 samples at -3 the signal is muted, so a gate that
    // ignored every cell would fail here.
    set_trust(rig, R"({"ofi": {"n": 40, "skill_pp": -3}})");
    tarsel2_panels::update_read(rig.t2);
    EXPECT_NE(read_text(rig), missing) << "a usable negative grade differs";
}

}  // namespace

namespace {

// The read line keeps one height while the desk runs: a quiet read, the longest reads and the
// quiet read again a few minutes later leave the plots where they were, at both sizes.
TEST(Tarsel2Read, TheReadKeepsOneHeightSoThePlotsNeverMove) {
    for (const QSize size : {QSize(1500, 950), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        WindowRig rig(nullptr, size);
        auto& s = rig.t2.state;
        // The plots' top edge is measured in window coordinates, so any change of height above
        // them shows up, whichever widget caused it.
        const auto plots_top = [&] { return rig.t2.plots.glw->mapTo(rig.win.get(), QPoint(0, 0)).y(); };
        tarsel2_panels::update_read(rig.t2);
        rig.settle();
        // The quiet read sets the reference: each later text must leave both numbers as they are.
        const int top = plots_top();
        const int read_h = rig.t2.frame.read->height();
        const auto read = [&] {
            tarsel2_panels::update_read(rig.t2);
            // Qt carries out layout changes through posted events, so the geometry is measured
            // after the window has settled.
            rig.settle();
            EXPECT_EQ(rig.t2.frame.read->height(), read_h) << read_text(rig);
            EXPECT_EQ(plots_top(), top) << read_text(rig);
            // A fixed height alone could hide clipped text. The label must also be at least as
            // tall as its wrapped content needs at this width.
            EXPECT_GE(rig.t2.frame.read->height(),
                      rig.t2.frame.read->heightForWidth(rig.t2.frame.read->width()));
        };
        s.ofi_z = -3.4;
        s.vpin_pctl = 97.0;
        s.firming = "FIRM_ON_LOWS";
        read();
        // With the first three signals cleared, the longer texts of lower priority get their turn
        // and test the height with a long bar line.
        s.ofi_z.reset();
        s.vpin_pctl.reset();
        s.svb_flip = true;
        s.eod = due_flows::EodCall{true, -1, "MOMENTUM", 0.71, 0.0, ""};
        s.bar_line = "NEG gamma: if put_wall 30300 BREAKS, hedging feeds the move — continuation. History: 55% holds "
                     "on first touch (n=40, NEG, recent-weighted).";
        read();
        // Time moves on by five minutes and the state returns to its defaults, so a read line that
        // shrinks back once things are quiet would be caught as well.
        rig.clock.advance(300.0);
        s = tarsel2_panels::FlowDeskState{};
        read();
    }
}

}  // namespace
