#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <string>
#include <vector>

#include "deskkit/parts.h"
#include "testing/text_lines.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "deskkit_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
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
              "<span style='color:#ff0000'>TIDE&nbsp;Σ&nbsp;-&#8288;1,169</span>");
    EXPECT_EQ(deskkit::keep_together("a&nbsp;b c/d"), "a&nbsp;b&nbsp;c/&#8288;d");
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

TEST(HeightHold, KeepsTheTallestOfTheLastMinuteAtOneWidth) {
    deskkit::HeightHold h(60.0);
    EXPECT_EQ(h.hold(16, 300, 0.0), 16);
    EXPECT_EQ(h.hold(32, 300, 1.0), 32);
    EXPECT_EQ(h.hold(16, 300, 2.0), 32);
    EXPECT_EQ(h.hold(16, 300, 60.5), 32);
    EXPECT_EQ(h.hold(16, 300, 61.5), 16);  // the tall second is over a minute old
    EXPECT_EQ(h.hold(48, 300, 62.0), 48);
    EXPECT_EQ(h.hold(16, 500, 63.0), 16);  // a new width starts afresh
}

TEST(HeightHold, ARowThatRewrapsKeepsItsHeight) {
    app();
    QLabel row;
    row.setWordWrap(true);
    row.setTextFormat(Qt::RichText);
    row.resize(160, 20);
    const QString shortText = "imbalance +0.12";
    const QString longText = "imbalance +0.12 · sellers hitting down · absorbing at the bid";
    deskkit::set_steady_text(row, shortText, 0.0);
    const int one = row.minimumHeight();
    deskkit::set_steady_text(row, longText, 1.0);
    const int tall = row.minimumHeight();
    EXPECT_GT(tall, one);
    deskkit::set_steady_text(row, shortText, 2.0);
    EXPECT_EQ(row.minimumHeight(), tall);
    EXPECT_TRUE(row.alignment() & Qt::AlignTop);
    deskkit::set_steady_text(row, shortText, 70.0);
    EXPECT_EQ(row.minimumHeight(), one);
}
