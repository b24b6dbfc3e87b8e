#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deskkit/fonts.h"
#include "deskkit/labels.h"
#include "deskkit/parts.h"
#include "testing/text_lines.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "deskkit_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: a shown window leaves devices behind that must not go after main.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

std::vector<QString> lines_at(const std::string& html, int width) {
    app();
    std::vector<QString> out;
    for (const QString& l : tarsel_testing::text_lines(QString::fromStdString(html), width, {}, 4.0).lines)
        out.push_back(l.trimmed());
    return out;
}

}  // namespace

TEST(Parts, KeepTogetherLeavesTagsAndEntitiesAlone) {
    EXPECT_EQ(deskkit::keep_together("<span style='color:#ff0000'>TIDE Σ -1,169</span>"),
              "<span style='color:#ff0000'>TIDE&nbsp;Σ&nbsp;-&#65279;1,169</span>");
    EXPECT_EQ(deskkit::keep_together("a&nbsp;b c/d"), "a&nbsp;b&nbsp;c/&#65279;d");
    EXPECT_EQ(deskkit::join_parts({"VPIN —", "EM ±429 used"}), "VPIN&nbsp;—&nbsp;·&nbsp; EM&nbsp;±429&nbsp;used");
}

TEST(Parts, AWrappedLineBreaksOnlyBetweenParts) {
    const std::vector<std::string> parts = {"● <b>FLOW DESK</b>", "NQ 30,512.25", "book 0.4s · 1512 lvls",
                                            "VPIN p100", "TIDE Σ -6,470,383", "LV:TARSEL", "VRP2 +1.2vp"};
    for (int width : {90, 140, 200, 260}) {
        const auto lines = lines_at(deskkit::join_parts(parts), width);
        for (const QString& line : lines) {
            // Every line is whole parts: it never starts or ends inside one.
            EXPECT_FALSE(line.startsWith(QString::fromUtf8("·"))) << width << " " << line.toStdString();
            for (const char* fragment : {"VPIN", "TIDE Σ", "book 0.4s"}) {
                const QString f = QString::fromUtf8(fragment);
                if (line.endsWith(f)) ADD_FAILURE() << width << ": " << line.toStdString();
            }
        }
        EXPECT_GT(lines.size(), 1u) << width;
    }
}

TEST(Parts, AJoinedFigureKeepsTheLineHeightOfTheConsoleFont) {
    app();
    deskkit::pin_fonts();
    // A sign joined to its figure, a slash and a range: the joiner pulls no taller face in.
    for (const char* size : {"11px", "13px"}) {
        for (const char* text : {"TIDE Σ -1,169", "<b>TIDE Σ -1,169</b>", "ES/GC", "38–61%"}) {
            const QString css = QString("font-family:" DESKKIT_MONO ";font-size:%1;").arg(size);
            QLabel joined(QString::fromStdString(deskkit::keep_together(text)));
            QLabel bare(QString(text).replace(" ", "&nbsp;"));
            for (QLabel* l : {&joined, &bare}) {
                l->setTextFormat(Qt::RichText);
                l->setStyleSheet(css);
            }
            EXPECT_EQ(joined.sizeHint().height(), bare.sizeHint().height()) << size << " " << text;
        }
    }
}

TEST(Parts, ARangeStaysWholeWhereTheLineWraps) {
    const std::string row = deskkit::keep_together("recent odds 38–61% straddle");
    for (int width : {80, 120, 160}) {
        for (const QString& line : lines_at(row, width)) {
            EXPECT_FALSE(line.endsWith(QString::fromUtf8("–"))) << width << ": " << line.toStdString();
        }
    }
}

TEST(HeightHold, KeepsTheTallestAtOneWidthForTheWholeRun) {
    deskkit::HeightHold h;
    EXPECT_EQ(h.hold(16, 300), 16);
    EXPECT_EQ(h.hold(32, 300), 32);
    EXPECT_EQ(h.hold(16, 300), 32);
    for (int i = 0; i < 1000; ++i) h.hold(16, 300);
    EXPECT_EQ(h.hold(16, 300), 32);  // no lapse, however long it runs
    EXPECT_EQ(h.hold(16, 500), 16);  // a new width starts afresh
    EXPECT_EQ(h.hold(48, 300), 48);  // and so does going back
}

namespace {

// The application exists before the label's own constructor runs, so a case runs alone too.
struct AppFirst {
    AppFirst() { app(); }
};

// A wrapped rich-text row that counts its own layouts.
struct Row : AppFirst, QLabel {
    Row() {
        setWordWrap(true);
        setTextFormat(Qt::RichText);
        resize(160, 20);
    }
    int heightForWidth(int w) const override {
        ++layouts;
        return QLabel::heightForWidth(w);
    }
    mutable int layouts = 0;
};

const QString shortText = "imbalance +0.12";
const QString longText = "imbalance +0.12 · sellers hitting down · absorbing at the bid";

}  // namespace

TEST(SteadyText, ARowThatRewrapsKeepsItsTallestHeightAtItsWidth) {
    Row row;
    deskkit::set_steady_text(row, shortText);
    const int one = row.minimumHeight();
    deskkit::set_steady_text(row, longText);
    const int tall = row.minimumHeight();
    EXPECT_GT(tall, one);
    for (int i = 0; i < 3; ++i) deskkit::set_steady_text(row, i % 2 ? longText : shortText);
    deskkit::set_steady_text(row, shortText);
    EXPECT_EQ(row.minimumHeight(), tall);
    EXPECT_EQ(row.text(), shortText);
    EXPECT_TRUE(row.alignment() & Qt::AlignTop);

    // A new width measures afresh: the short text alone at a wide row.
    row.resize(2000, row.height());
    deskkit::set_steady_text(row, shortText);
    EXPECT_EQ(row.minimumHeight(), one);

    // Never past the row's own maximum.
    row.resize(160, row.height());
    row.setMaximumHeight(one + 2);
    deskkit::set_steady_text(row, longText);
    EXPECT_EQ(row.minimumHeight(), one + 2);
}

TEST(SteadyText, LaysOutAgainOnlyWhenTextOrWidthChanges) {
    Row row;
    deskkit::set_steady_text(row, longText);
    const int first = row.layouts;
    EXPECT_GT(first, 0);
    for (int i = 0; i < 5; ++i) deskkit::set_steady_text(row, longText);
    EXPECT_EQ(row.layouts, first);
    deskkit::set_steady_text(row, shortText);
    EXPECT_GT(row.layouts, first);
    const int second = row.layouts;
    row.resize(300, row.height());
    deskkit::set_steady_text(row, shortText);
    EXPECT_GT(row.layouts, second);
}

TEST(SteadyText, AReservedLongestFormHoldsFromTheStartAtEveryWidth) {
    Row measure;  // the heights the long text needs, shown
    deskkit::set_steady_text(measure, longText);
    const int tall160 = measure.minimumHeight();
    measure.resize(240, measure.height());
    deskkit::set_steady_text(measure, longText);
    const int tall240 = measure.minimumHeight();
    ASSERT_LT(tall240, tall160);

    Row row;
    deskkit::set_steady_text(row, shortText);
    deskkit::reserve_steady_text(row, longText);
    EXPECT_EQ(row.minimumHeight(), tall160);
    EXPECT_EQ(row.text(), shortText);
    row.resize(240, row.height());
    deskkit::set_steady_text(row, shortText);
    EXPECT_EQ(row.minimumHeight(), tall240);

    // Reserved before any text: the row is already as tall as the form needs.
    Row early;
    deskkit::reserve_steady_text(early, longText);
    EXPECT_EQ(early.minimumHeight(), tall160);
    deskkit::set_steady_text(early, shortText);
    EXPECT_EQ(early.minimumHeight(), tall160);
}

TEST(SteadyText, AFittedRowKeepsItsLinesAndLeavesOutItsLastPartsWhole) {
    const QString head = "READ · ";
    const std::vector<QString> parts = {"gamma is positive.", "range used 40%.", "tape moves less.",
                                        "book leans bid.", "skew shows fear.", "the open balanced."};
    Row row;
    row.setText("a");
    const int line = row.heightForWidth(row.width());
    deskkit::reserve_steady_lines(row, 3);
    const int reserved = row.minimumHeight();
    EXPECT_GT(reserved, 2 * line);
    EXPECT_LT(reserved, 4 * line);

    const std::size_t n = deskkit::set_steady_fitting(row, head, parts, " ");
    ASSERT_GE(n, 1u);
    EXPECT_LT(n, parts.size());
    QString want = head;
    for (std::size_t i = 0; i < n; ++i) want += (i ? " " : "") + parts[i];
    EXPECT_EQ(row.text(), want);
    EXPECT_LE(row.heightForWidth(row.width()), reserved);
    EXPECT_EQ(row.minimumHeight(), reserved);

    // Fewer parts: one more would still not fit, and the height stays.
    const std::vector<QString> few(parts.begin(), parts.begin() + 1);
    EXPECT_EQ(deskkit::set_steady_fitting(row, head, few, " "), 1u);
    EXPECT_EQ(row.minimumHeight(), reserved);

    // A wider row fits more in the same lines.
    row.resize(400, row.height());
    EXPECT_GT(deskkit::set_steady_fitting(row, head, parts, " "), n);
    EXPECT_LE(row.heightForWidth(row.width()), row.minimumHeight());

    // A first part taller than the lines still shows; with nothing reserved every part shows.
    row.resize(60, row.height());
    EXPECT_EQ(deskkit::set_steady_fitting(row, head, {parts[0] + " " + parts[1] + " " + parts[2]}, " "), 1u);
    Row open;
    EXPECT_EQ(deskkit::set_steady_fitting(open, head, parts, " "), parts.size());
}

// A row's height for a width is the plain label's in every form the row takes (its text, font,
// size limits, margins, wrap), and a dock's layout pass lays out again only the rows that changed.
TEST(SteadyLabel, AnswersAsTheLabelAndLaysOutOnlyWhatChanged) {
    app();
    // A dock's rows sit in a scroll area, which asks every row at each change of one.
    QScrollArea dock;
    dock.setWidgetResizable(true);
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    std::vector<deskkit::SteadyLabel*> rows;
    for (int i = 0; i < 6; ++i) {
        auto* row = static_cast<deskkit::SteadyLabel*>(deskkit::_row(*v));
        row->setText(QString("<b>ROW %1</b> the readout's words wrap at the dock's width, %2 of them").arg(i).arg(i * 7));
        rows.push_back(row);
    }
    v->addStretch(1);
    dock.setWidget(body);
    dock.resize(220, 600);
    dock.show();
    QApplication::processEvents();

    // The same settings on a plain label give the same height.
    const auto plain = [](const deskkit::SteadyLabel& row, int w) {
        QLabel twin;
        twin.setStyleSheet(row.styleSheet());
        twin.setTextFormat(row.textFormat());
        twin.setWordWrap(row.wordWrap());
        twin.setMargin(row.margin());
        twin.setIndent(row.indent());
        twin.setContentsMargins(row.contentsMargins());
        twin.setMinimumSize(row.minimumSize());
        twin.setText(row.text());
        twin.ensurePolished();
        return twin.heightForWidth(w);
    };
    deskkit::SteadyLabel& row = *rows[2];
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"as built", [] {}},
        {"a longer text", [&] { row.setText(row.text() + " and more words that take a line of their own"); }},
        {"a shorter text", [&] { row.setText("<b>ROW</b> short"); }},
        {"a larger font", [&] { row.setStyleSheet(row.styleSheet() + "font-size:19px;"); }},
        {"a minimum height", [&] { row.setMinimumHeight(90); }},
        {"no minimum height", [&] { row.setMinimumHeight(0); }},
        {"a margin", [&] { row.setMargin(9); }},
        {"an indent", [&] { row.setIndent(14); }},
        {"contents margins", [&] { row.setContentsMargins(3, 5, 7, 11); }},
        {"the text again", [&] { row.setText("<b>ROW</b> short"); }},
    };
    for (const Case& c : cases) {
        c.change();
        QApplication::processEvents();
        for (int w : {120, 220, 400}) EXPECT_EQ(row.heightForWidth(w), plain(row, w)) << c.name << " at " << w;
    }

    // One row's new text: the layout lays that row out, not its neighbours (once the layout has
    // asked each at its own widths).
    rows[4]->setText(rows[4]->text() + " +0");
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    std::vector<std::uint64_t> before;
    for (const auto* r : rows) before.push_back(r->layouts());
    rows[4]->setText(rows[4]->text() + " +1");
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 4)
            EXPECT_GT(rows[i]->layouts(), before[i]);
        else
            EXPECT_EQ(rows[i]->layouts(), before[i]) << "row " << i;
    }
}
