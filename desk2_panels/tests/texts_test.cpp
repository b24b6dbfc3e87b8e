/*
 * Checks the sound switch and the words the desk shows: the tooltip list and the guide's HTML.
 * Thresholds looked up by market code go into tip_entries and guide_html, and the strings that
 * come back are compared with literal text, so a change of wording there needs the same change
 * here. The guide is also loaded into a QTextDocument, which lets headings, their order and their
 * colours be judged as Qt reads them rather than as markup.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <sstream>
#include <string>
#include <vector>

#include "common/env.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/micro/sound.h"
#include "desk2_panels/texts/guide_text.h"
#include "desk2_panels/texts/tips.h"
#include "registry/tarsel_instruments.h"

namespace tp = tarsel2_panels;

namespace {

// The looked-up pointer is dereferenced at once, so the code must be one the registry holds.
const tarsel_instruments::PointThresholds& pts(const char* code) { return *tarsel_instruments::PTS(code); }

// A final newline adds no line: "a\nb" and "a\nb\n" both give two, and an empty text gives none.
// Line counts alone therefore cannot show a trailing newline.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The reference points into tips. Callers that pass a temporary list must use the result within
// the same full expression, as the calls below do.
const std::string& text_of(const tp::TipEntries& tips, const std::string& key) {
    for (const auto& [k, t] : tips)
        if (k == key) return t;
    // An unknown key ends the calling test with an exception instead of comparing against an empty
    // text.
    throw std::out_of_range(key);
}

void ensure_app() {
    // Qt keeps using argc and argv for as long as the application object lives, so they are static
    // rather than locals.
    static int argc = 1;
    static char name[] = "tarsel2_panels_tests";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) new QGuiApplication(argc, argv);
}

}  // namespace

TEST(Sound, OnlyTheExactTextOneSwitchesTheTonesOn) {
    EXPECT_FALSE(tp::sound_on(common::MapEnv{}));  // unset
    // Near misses matter here: a blank on either side, a leading zero or a decimal part must leave
    // the tones off, so the value is neither trimmed nor read as a number.
    for (const char* v : {"", "0", "true", "yes", "on", " 1", "1 ", "01", "1.0"}) {
        SCOPED_TRACE(std::string("TL2_SOUND='") + v + "'");
        EXPECT_FALSE(tp::sound_on(common::MapEnv{{"TL2_SOUND", v}}));
    }
    EXPECT_TRUE(tp::sound_on(common::MapEnv{{"TL2_SOUND", "1"}}));
    EXPECT_FALSE(tp::sound_on(common::MapEnv{{"TL_SOUND", "1"}}));  // desk 1's switch is not desk 2's
}

TEST(Tips, TwentyTwoTextsInOrderWithTheirLineCounts) {
    // Key and line count of every text, in the order the window shows them.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"strip", 8},   {"read", 3},    {"follow", 5},  {"ofi", 9},      {"vpin", 10},   {"price", 8},
        {"lam", 5},     {"spread", 1},  {"micro", 4},   {"book", 1},     {"sweep", 4},   {"vpinrow", 1},
        {"hawkes", 3},  {"barrier", 7}, {"lastn", 5},   {"trust", 6},    {"eod", 5},     {"systematic", 4},
        {"fixed", 5},   {"svb", 3},     {"har", 5},     {"guide", 3}};
    const tp::TipEntries tips = tp::tip_entries(pts("NQ"));
    // Fatal on purpose: the loop indexes expected by the position in tips, and a longer list would
    // read past its end.
    ASSERT_EQ(tips.size(), expected.size());
    for (std::size_t i = 0; i < tips.size(); ++i) {
        SCOPED_TRACE(tips[i].first);
        EXPECT_EQ(tips[i].first, expected[i].first);
        const std::string& text = tips[i].second;
        // Must stop the test when it fails, since back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        EXPECT_EQ(text.find("\n\n"), std::string::npos);
        EXPECT_EQ(split_lines(text).size(), expected[i].second);
    }
    const auto strip = split_lines(text_of(tips, "strip"));
    for (std::size_t i = 0; i < strip.size(); ++i) {
        SCOPED_TRACE(strip[i]);
        // rfind with start position 0 can match only at the front, which makes it a prefix test.
        const bool indented = strip[i].rfind("  ", 0) == 0;
        EXPECT_EQ(indented, i >= 3 && i <= 5);  // the three level sources, two blanks in
        if (indented) {
            EXPECT_NE(strip[i][2], ' ');
        }
    }
    EXPECT_EQ(strip[0], "FLOW DESK header — the desk's vitals in one line.");
    EXPECT_EQ(split_lines(text_of(tips, "guide"))[1], "screen. Press F1 (or click) to open; close with the ✕ button");
}

TEST(Tips, ThePriceTextQuotesTheMarketsOwnTouchRules) {
    const auto nq = split_lines(text_of(tp::tip_entries(pts("NQ")), "price"));
    EXPECT_EQ(nq[5], "A touch = price within 6pts after being 18+ pts away;");
    EXPECT_EQ(nq[6], "HELD = 12pts back away, BROKE = 8pts through, 20min window.");
    const auto es = split_lines(text_of(tp::tip_entries(pts("ES")), "price"));
    // Fractions keep their decimals and whole numbers carry none: 1.25 and 2.5 stand beside a
    // plain 4.
    EXPECT_EQ(es[5], "A touch = price within 1.25pts after being 4+ pts away;");
    EXPECT_EQ(es[6], "HELD = 2.5pts back away, BROKE = 1.75pts through, 20min window.");
    // Every other text is the same on every market.
    const tp::TipEntries a = tp::tip_entries(pts("NQ"));
    const tp::TipEntries b = tp::tip_entries(pts("GC"));
    // The lists are paired by position, which relies on both markets giving the same keys in the
    // same order.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != "price") {
            EXPECT_EQ(a[i].second, b[i].second) << a[i].first;
        }
}

TEST(Guide, EightSectionsInOrderBetweenTheTitleAndTheKeys) {
    ensure_app();
    const std::string html = tp::guide_html(pts("NQ"));
    // One leading newline plus the seven characters of the closing tag and its newline make 8; on
    // a shorter string the subtraction below could wrap around.
    ASSERT_GE(html.size(), 8u);
    EXPECT_EQ(html.front(), '\n');
    EXPECT_EQ(html.substr(html.size() - 7), "</div>\n");

    QTextDocument doc;
    doc.setHtml(QString::fromStdString(html));
    std::vector<std::string> h3;
    // Positions are block numbers counted by n, and -1 means not found, so the order checks after
    // the loop also fail when a heading or the keys line is missing.
    int h2_at = -1, first_h3 = -1, last_h3 = -1, keys_at = -1, n = 0;
    for (QTextBlock blk = doc.begin(); blk.isValid(); blk = blk.next(), ++n) {
        const std::string text = blk.text().toStdString();
        const int level = blk.blockFormat().headingLevel();
        if (level == 2) {
            EXPECT_EQ(text, "WHAT AM I LOOKING AT? — the FLOW DESK in plain English");
            h2_at = n;
        } else if (level == 3) {
            h3.push_back(text);
            if (first_h3 < 0) first_h3 = n;
            last_h3 = n;
            // Looks at the heading's first fragment only; a later run in another colour would go
            // unnoticed.
            EXPECT_EQ(blk.begin().fragment().charFormat().foreground().color(), QColor(tp::ORG)) << text;
        } else if (text.rfind("Keys:", 0) == 0) {
            keys_at = n;
        }
    }
    EXPECT_EQ(h3, (std::vector<std::string>{"TOP STRIP — the vitals", "CHART 1 — WHO'S PRESSING",
                                            "CHART 2 — HOW HEALTHY IS THE TAPE", "CHART 3 — PRICE vs THE WALLS",
                                            "LEFT DOCK — the tape's physics", "RIGHT DOCKS — the measured odds",
                                            "BOTTOM DOCK — who is FORCED to trade", "THE HONESTY SYSTEM"}));
    EXPECT_GE(h2_at, 0);
    EXPECT_LT(h2_at, first_h3);
    EXPECT_GT(keys_at, last_h3);

    // A colour word is shown in the colour it names.
    bool stale_grey = false;
    // A fragment is a run of one character format, so the exact match needs STALE to be formatted
    // apart from its neighbours. With several matches the last decides; with none the flag stays
    // false and the test fails.
    for (QTextBlock blk = doc.begin(); blk.isValid(); blk = blk.next())
        for (auto it = blk.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == "STALE")
                stale_grey = it.fragment().charFormat().foreground().color() == QColor(tp::GRY);
    EXPECT_TRUE(stale_grey);
}

TEST(Guide, ThePriceSectionQuotesTheMarketsOwnTouchRules) {
    const std::string nq = tp::guide_html(pts("NQ"));
    // This searches the raw HTML, so a tag or line break inside the sentence would make it fail.
    EXPECT_NE(nq.find("A touch = price within 6 points after approaching from 18 or more points away; held = 12 "
                      "points back away; broke = 8 points through; the verdict window is 20 minutes."),
              std::string::npos);
    const std::string es = tp::guide_html(pts("ES"));
    EXPECT_NE(es.find("A touch = price within 1.25 points after approaching from 4 or more points away; held = "
                      "2.5 points back away; broke = 1.75 points through;"),
              std::string::npos);
    // The close-flow study is cited alike in the tooltip and the guide.
    EXPECT_NE(nq.find(tp::CLOSE_FLOW_STUDY), std::string::npos);
    EXPECT_NE(text_of(tp::tip_entries(pts("NQ")), "eod").find(tp::CLOSE_FLOW_STUDY), std::string::npos);
}
