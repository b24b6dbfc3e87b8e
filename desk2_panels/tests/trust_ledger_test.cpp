// The trust ledger's renderer: the stored record, the mute of the meter rows and the ledger's
// rows, on install's window with the scorer's file as fixtures.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "common/html.h"
#include "common/json_cache.h"
#include "desk2_panels/tests/trust_fixture.h"
#include "desk2_panels/tests/window_rig.h"

namespace {

using tarsel2_panels_testing::FixtureCell;
using tarsel2_panels_testing::trust_stats;
using tarsel2_panels_testing::WindowRig;

const std::string GRY_DOT = "<span style='color:#5a5a72'>●</span>";
const std::string GRN_DOT = "<span style='color:#3ce98a'>●</span>";
const std::string AMB_DOT = "<span style='color:#ffe14d'>●</span>";
const std::string RED_DOT = "<span style='color:#ff5d5d'>●</span>";
const std::string NO_STATS = GRY_DOT + " no forward stats yet — the scorer runs at every bring-up";

std::vector<std::string> texts(const WindowRig& rig) {
    std::vector<std::string> out;
    for (QLabel* r : rig.t2.trust.trust_rows) out.push_back(r->text().toStdString());
    return out;
}

std::vector<std::string> nine(std::vector<std::string> rows) {
    rows.resize(9);
    return rows;
}

std::string stamp(const std::string& s) { return "<span style='color:#5a5a72'>as of " + s + "</span>"; }
std::string more(std::size_t n) { return "<span style='color:#5a5a72'>+ " + std::to_string(n) + " more</span>"; }

std::string row(const std::string& dot, const std::string& label, const std::string& n, const std::string& skill,
                const std::string& hit = "—", const std::string& ctl = "—", const std::string& flags = "") {
    return dot + " <b>" + label + "</b> n=" + n + " skill " + skill + " (hit " + hit + "% ctl " + ctl +
           "%)<span style='color:#5a5a72'>" + flags + "</span>";
}

bool muted(QLabel* l) {
    auto* e = dynamic_cast<QGraphicsOpacityEffect*>(l->graphicsEffect());
    return e && e->opacity() == 0.45;
}

TEST(Tarsel2Trust, EmptyRecordStoresAnEmptyObjectAndSaysSo) {
    WindowRig rig;
    for (QLabel* r : rig.t2.trust.trust_rows) r->setText("old");
    tarsel2_panels::on_trust(rig.t2, tarsel2::TrustStats{});
    EXPECT_EQ(texts(rig), nine({NO_STATS}));
    ASSERT_TRUE(rig.t2.trust_stats && *rig.t2.trust_stats);
    EXPECT_TRUE((*rig.t2.trust_stats)->doc.IsObject());
    EXPECT_EQ((*rig.t2.trust_stats)->doc.MemberCount(), 0u);

    tarsel2::TrustStats refused;
    refused.refused = "flow_desk_stats.json is 17 MB, over its 16 MB cap: not read <now>";
    tarsel2_panels::on_trust(rig.t2, refused);
    EXPECT_EQ(texts(rig), nine({GRY_DOT + " flow_desk_stats.json is 17 MB, over its 16 MB cap: not read &lt;now&gt;"}));

    // A pipe in the file's place: named once, the reason without its folder, whole in the row.
    const std::filesystem::path file = "/" + std::string(120, 'd') + "/flow_desk_stats.json";
    refused.refused = common::unreadable_text(file, std::runtime_error(file.string() + " is not a regular file"));
    tarsel2_panels::on_trust(rig.t2, refused);
    rig.settle();
    EXPECT_EQ(texts(rig)[0], GRY_DOT + " unreadable: flow_desk_stats.json (not a regular file)");
    QLabel* first = rig.t2.trust.trust_rows[0];
    EXPECT_LE(first->heightForWidth(first->width()), first->height()) << "the row is cut";
}

// A record nested far deeper than the reader lets a file be is stored and shown without recursion.
TEST(Tarsel2Trust, DeepRecordIsStoredWithoutRecursion) {
    WindowRig rig;
    tarsel2::TrustStats d;
    d.doc = common::parse_json(R"({"ofi": {"n": 3, "deep": )" + std::string(300000, '[') + std::string(300000, ']') +
                                   "}}",
                               common::JsonParseOptions{.max_depth = 0});
    tarsel2_panels::on_trust(rig.t2, d);
    EXPECT_EQ(texts(rig)[0], row(GRY_DOT, "book pressure → 15min move", "3", "—"));
    EXPECT_TRUE(common::member(*common::member((*rig.t2.trust_stats)->doc, "ofi"), "deep")->IsArray());
}

TEST(Tarsel2Trust, MuteTruthTable) {
    struct Case {
        const char* name;
        FixtureCell cell;
        bool mute;
    };
    const std::vector<Case> cases = {
        {"graded negative", {"ofi", 30, -0.1, {}, {}, {}}, true},
        {"29 episodes", {"ofi", 29, -0.1, {}, {}, {}}, false},
        {"skill 0", {"ofi", 30, 0.0, {}, {}, {}}, false},
        {"collecting", {"ofi", 30, -0.1, {}, {}, {"COLLECTING"}}, false},
        {"implausible", {"ofi", 30, -0.1, {}, {}, {"IMPLAUSIBLE"}}, true},
        {"no skill", {"ofi", 30, std::nullopt, {}, {}, {}}, false},
        {"no n", {"ofi", std::nullopt, -0.1, {}, {}, {}}, false},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        tarsel2_panels::on_trust(rig.t2, trust_stats({c.cell}));
        EXPECT_EQ(muted(rig.t2.micro.r_ofi), c.mute) << c.name;
        EXPECT_EQ(rig.t2.micro.r_ofi->graphicsEffect() != nullptr, c.mute) << c.name;
        EXPECT_EQ(rig.t2.micro.r_vpin->graphicsEffect(), nullptr);
        EXPECT_EQ(rig.t2.micro.r_hawkes->graphicsEffect(), nullptr);
    }
    // The burst cell mutes the Hawkes row.
    WindowRig rig;
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"burst", 40, -2.0, {}, {}, {}}}));
    EXPECT_TRUE(muted(rig.t2.micro.r_hawkes));
    EXPECT_EQ(rig.t2.micro.r_ofi->graphicsEffect(), nullptr);
    // A missing meter row is skipped; the others still follow the ledger.
    QLabel* ofi = rig.t2.micro.r_ofi;
    rig.t2.micro.r_ofi = nullptr;
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"ofi", 40, -2.0, {}, {}, {}}, {"vpin", 40, -2.0, {}, {}, {}}}));
    rig.t2.micro.r_ofi = ofi;
    EXPECT_EQ(ofi->graphicsEffect(), nullptr);
    EXPECT_TRUE(muted(rig.t2.micro.r_vpin));
    EXPECT_EQ(rig.t2.micro.r_hawkes->graphicsEffect(), nullptr);
}

TEST(Tarsel2Trust, OneEffectObjectLastsWhileTheMuteDoes) {
    WindowRig rig;
    QLabel* vpin = rig.t2.micro.r_vpin;
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"vpin", 60, -1.0, {}, {}, {}}}));
    QGraphicsEffect* first = vpin->graphicsEffect();
    ASSERT_NE(first, nullptr);
    QPointer<QGraphicsEffect> watch(first);
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"vpin", 61, -3.0, {}, {}, {}}}));
    EXPECT_EQ(vpin->graphicsEffect(), first);
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"vpin", 62, 0.0, {}, {}, {}}}));
    EXPECT_EQ(vpin->graphicsEffect(), nullptr);
    EXPECT_TRUE(watch.isNull());
    // An empty record lifts a mute too.
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"vpin", 60, -1.0, {}, {}, {}}}));
    tarsel2_panels::on_trust(rig.t2, tarsel2::TrustStats{});
    EXPECT_EQ(vpin->graphicsEffect(), nullptr);
}

// On a window tall enough for the nine rows beside the room the board keeps for its rows.
TEST(Tarsel2Trust, RowsListCellsByKeyThenTheStampThenEmptyRows) {
    WindowRig rig(nullptr, {1920, 1080});
    std::vector<FixtureCell> cells;
    for (const char* k : {"vpin", "ofi", "resil_slow", "eod", "burst", "resil_fast", "barrier"})
        cells.push_back({k, 40, 5.0, 56.2, 53.1, {}});
    const auto g = [](const char* label) { return row(GRN_DOT, label, "40", "+5.0pp", "56", "53"); };
    tarsel2_panels::on_trust(rig.t2, trust_stats(cells, "2026-12-27T09:31"));
    EXPECT_EQ(texts(rig), nine({g("wall-odds accuracy"), g("tape burst → 15min move"), g("3pm close call"),
                                g("book pressure → 15min move"), g("fast refill → bounce"),
                                g("slow refill → continue"), g("toxicity → range pop 30min"),
                                stamp("2026-12-27T09:31")}));

    // Unknown keys in their byte order (upper case first), members that are no cells left out.
    const std::string json =
        R"({"generated": "<b>run</b>", "zeta": {"n": 3}, "Alpha": {"n": 42.0, "skill_pp": 3.14}, "note": "x",)"
        R"( "nocount": {"skill_pp": 1}, "ofi": {"n": 30.5, "skill_pp": -0.04, "flags": ["IMPLAUSIBLE", "UNSTABLE"]}})";
    tarsel2_panels::on_trust(rig.t2, trust_stats(json));
    EXPECT_EQ(texts(rig), nine({row(AMB_DOT, "Alpha", "42", "+3.1pp"),
                                row(RED_DOT, "book pressure → 15min move", "30.5", "0.0pp", "—", "—",
                                    " · IMPLAUSIBLE,UNSTABLE"),
                                row(GRY_DOT, "zeta", "3", "—"), stamp("&lt;b&gt;run&lt;/b&gt;")}));

    // Nine cells: no stamp row; more than nine: the last row counts the rest.
    std::vector<FixtureCell> many;
    for (char c = 'a'; c <= 'i'; ++c) many.push_back({std::string(1, c), 10, 1.0, {}, {}, {}});
    tarsel2_panels::on_trust(rig.t2, trust_stats(many, "stamp"));
    auto rows = texts(rig);
    EXPECT_EQ(rows.front(), row(AMB_DOT, "a", "10", "+1.0pp"));
    EXPECT_EQ(rows.back(), row(AMB_DOT, "i", "10", "+1.0pp"));
    many.push_back({"j", 10, 1.0, {}, {}, {}});
    tarsel2_panels::on_trust(rig.t2, trust_stats(many, "stamp"));
    rows = texts(rig);
    EXPECT_EQ(rows[7], row(AMB_DOT, "h", "10", "+1.0pp"));
    EXPECT_EQ(rows.back(), more(2));

    // Only the stamp; then no stamp at all.
    tarsel2_panels::on_trust(rig.t2, trust_stats({}, "2026-12-27"));
    EXPECT_EQ(texts(rig), nine({stamp("2026-12-27")}));
    tarsel2_panels::on_trust(rig.t2, trust_stats({{"eod", 5, 1.0, {}, {}, {}}}));
    EXPECT_EQ(texts(rig), nine({row(AMB_DOT, "3pm close call", "5", "+1.0pp"), stamp("")}));
}

// A ledger of many long cells at desk 2's default size: the rows its dock holds, whole, then a
// count of the rest; the window keeps its size. A short ledger afterwards shows whole again.
TEST(Tarsel2Trust, ALongLedgerShowsWhatItsDockHoldsAndCountsTheRest) {
    WindowRig rig;
    const QSize before = rig.win->size();
    ASSERT_EQ(before, QSize(1500, 950));
    const std::string name = "a_rather_long_signal_name_";
    std::vector<FixtureCell> cells;
    for (int i = 0; i < 20000; ++i)
        cells.push_back(
            {name + std::to_string(100000 + i), 40, 1.5, 52, 48, {"COLLECTING", "UNSTABLE", "IMPLAUSIBLE"}});
    tarsel2_panels::on_trust(rig.t2, trust_stats(cells, "2026-12-27T09:31"));
    rig.settle();
    EXPECT_EQ(rig.win->size(), before);
    EXPECT_EQ(rig.win->minimumSizeHint().boundedTo(before), rig.win->minimumSizeHint()) << "nothing asks for more";
    const auto rows = texts(rig);
    std::size_t shown = 0;
    while (shown < rows.size() && rows[shown].find(name) != std::string::npos) {
        EXPECT_NE(rows[shown].find(name + std::to_string(100000 + shown)), std::string::npos) << "in key order";
        ++shown;
    }
    ASSERT_GE(shown, 3u);
    ASSERT_LT(shown, 8u) << "these rows take three lines each: the nine never fit";
    EXPECT_EQ(rows[shown], more(20000 - shown));
    for (std::size_t k = shown + 1; k < rows.size(); ++k) EXPECT_EQ(rows[k], "") << k;
    for (QLabel* r : rig.t2.trust.trust_rows)
        EXPECT_GE(r->height(), std::min(r->heightForWidth(r->width()), r->maximumHeight())) << "whole rows";

    tarsel2_panels::on_trust(rig.t2, trust_stats({{"eod", 5, 1.0, {}, {}, {}}}, "s"));
    rig.settle();
    EXPECT_EQ(texts(rig), nine({row(AMB_DOT, "3pm close call", "5", "+1.0pp"), stamp("s")}));
    EXPECT_EQ(rig.win->size(), before);
}

// Odds a board shows as a live read.
touch_odds::LevelOdds live_odds() {
    touch_odds::LevelOdds live;
    live.pct = 65.5;
    live.shrunk = 66.0;
    live.no_read = false;
    live.n = 60;
    live.cell = "ALL";
    return live;
}

// Real odds on every board row and its longest line beside a full ordinary ledger, whichever
// comes first: the window keeps its size, every row is whole and the ledger counts what the
// column cannot hold.
TEST(Tarsel2Trust, ABoardOfRealOddsBesideAFullLedgerNeverGrowsTheWindow) {
    const touch_odds::LevelOdds live = live_odds();
    touch_odds::LevelOdds no_read = live;
    no_read.no_read = true;
    no_read.ci90 = std::array<double, 2>{42.0, 61.0};
    tarsel2::BoardSnapshot board;
    board.board = touch_odds::BarrierBoardView{
        {{"call_wall", 30800.0, 231.0, "TOUCHED", live}, {"hvl", 30650.0, 81.0, "", live}},
        {{"flip", 30522.0, -47.0, "ARMED", no_read}, {"put_wall", 30300.0, -269.0, "", no_read}},
        "NEG gamma: if put_wall 30300 BREAKS, hedging feeds the move \u2014 continuation. History: 55% holds on "
        "first touch (n=40, NEG, recent-weighted).", ""};
    board.src = touch_odds::LevelSource::TARSEL;
    board.levels = touch_odds::BarrierLevels{};

    std::vector<FixtureCell> cells;
    for (const char* k : {"vpin", "ofi", "resil_slow", "eod", "burst", "resil_fast", "barrier"})
        cells.push_back({k, 40, 5.0, 56.2, 53.1, {}});
    const auto g = [](const char* label) { return row(GRN_DOT, label, "40", "+5.0pp", "56", "53"); };
    const std::vector<std::string> ledger = {g("wall-odds accuracy"), g("tape burst → 15min move"),
                                             g("3pm close call"), g("book pressure → 15min move"),
                                             g("fast refill → bounce"), g("slow refill → continue"),
                                             g("toxicity → range pop 30min"), stamp("2026-12-28T09:31")};

    for (const bool board_first : {true, false}) {
        SCOPED_TRACE(board_first ? "board first" : "ledger first");
        WindowRig rig;
        const QSize before = rig.win->size();
        rig.t2.state.px = 30569.0;
        if (board_first) tarsel2_panels::on_barrier(rig.t2, board);
        rig.settle();
        tarsel2_panels::on_trust(rig.t2, trust_stats(cells, "2026-12-28T09:31"));
        rig.settle();
        if (!board_first) tarsel2_panels::on_barrier(rig.t2, board);
        rig.settle();

        EXPECT_EQ(rig.win->size(), before);
        EXPECT_EQ(rig.win->minimumSizeHint().boundedTo(before), rig.win->minimumSizeHint()) << "nothing asks for more";
        const auto rows = texts(rig);
        std::size_t shown = 0;
        while (shown < 7 && rows[shown] == ledger[shown]) ++shown;
        EXPECT_GE(shown, 5u) << "empty rows give their lines to the cells";
        EXPECT_EQ(rows[shown], shown < 7 ? more(7 - shown) : ledger[7]);
        std::vector<QLabel*> all(rig.t2.trust.trust_rows.begin(), rig.t2.trust.trust_rows.end());
        all.insert(all.end(), rig.t2.barrier.bar_rows.begin(), rig.t2.barrier.bar_rows.end());
        all.push_back(rig.t2.barrier.bar_line_lbl);
        for (QLabel* r : all) {
            if (r->text().isEmpty()) continue;
            EXPECT_GE(r->height(), std::min(r->heightForWidth(r->width()), r->maximumHeight())) << r->text().toStdString();
        }
    }
}

// A board whose every row has live odds and a state, under its longest line.
tarsel2::BoardSnapshot touched_board() {
    const touch_odds::LevelOdds live = live_odds();
    tarsel2::BoardSnapshot board;
    board.board = touch_odds::BarrierBoardView{
        {{"call_wall", 30800.0, 231.0, "TOUCHED", live}, {"hvl", 30650.0, 81.0, "TOUCHED", live}},
        {{"flip", 30522.0, -47.0, "ARMED", live}, {"put_wall", 30300.0, -269.0, "", live}},
        "NEG gamma: if put_wall 30300 BREAKS, hedging feeds the move \u2014 continuation. History: 55% holds on "
        "first touch (n=40, NEG, recent-weighted).",
        ""};
    board.src = touch_odds::LevelSource::TARSEL;
    board.levels = touch_odds::BarrierLevels{};
    return board;
}

// Each dock in turn floated, the ledger reloaded while it floats, and docked again, twice: a
// neighbour's room comes back from the ledger and the ledger's own from what it held docked,
// never from a taller window; the window's size and its minimum stay as they were.
TEST(Tarsel2Trust, FloatingAndReDockingEveryDockNeverGrowsTheWindow) {
    const tarsel2::BoardSnapshot board = touched_board();
    for (const std::size_t n : {std::size_t{7}, std::size_t{20000}}) {
        std::vector<FixtureCell> cells;
        for (std::size_t i = 0; i < n; ++i)
            cells.push_back({"k" + std::to_string(100000 + i), 40, 5.0, 56.2, 53.1, {"COLLECTING", "UNSTABLE"}});
        const auto ledger = trust_stats(cells, "2026-12-28T09:31");
        const std::size_t docks = WindowRig().win->findChildren<QDockWidget*>().size();
        ASSERT_EQ(docks, 5u);
        for (std::size_t which = 0; which < docks; ++which) {
            WindowRig rig;
            const QSize before = rig.win->size();
            rig.t2.state.px = 30569.0;
            tarsel2_panels::on_barrier(rig.t2, board);
            tarsel2_panels::on_trust(rig.t2, ledger);
            rig.settle();
            ASSERT_EQ(rig.win->size(), before);
            // What the window manager holds the window to, and what the layout asks for.
            const QSize floor = rig.win->minimumSize();
            const QSize least = rig.win->minimumSizeHint();
            ASSERT_EQ(least.boundedTo(before), least);
            QDockWidget* dock = rig.win->findChildren<QDockWidget*>()[static_cast<qsizetype>(which)];
            const Qt::DockWidgetArea area = rig.win->dockWidgetArea(dock);
            const auto unchanged = [&](const char* when) {
                EXPECT_EQ(rig.win->size(), before) << when;
                // A dock away may lower them; none may raise them.
                EXPECT_EQ(rig.win->minimumSize().boundedTo(floor), rig.win->minimumSize()) << when;
                EXPECT_EQ(rig.win->minimumSizeHint().boundedTo(least), rig.win->minimumSizeHint()) << when;
            };
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(std::to_string(n) + " cells, " + dock->windowTitle().toStdString() + ", round " +
                             std::to_string(round));
                dock->setFloating(true);
                rig.settle();
                unchanged("floating");
                tarsel2_panels::on_trust(rig.t2, ledger);
                rig.settle();
                unchanged("reloaded while floating");
                dock->setFloating(false);
                rig.settle();
                unchanged("docked again");
                tarsel2_panels::on_barrier(rig.t2, board);
                tarsel2_panels::on_trust(rig.t2, ledger);
                rig.settle();
                unchanged("the next records");
                EXPECT_FALSE(dock->isFloating());
                EXPECT_EQ(rig.win->dockWidgetArea(dock), area);
            }
        }
    }
}

// No two docked docks overlap: a dock docked back where it no longer fits would be drawn over
// its neighbour until the window's next layout.
void expect_docks_apart(const QMainWindow& win, const char* when) {
    std::vector<const QDockWidget*> docked;
    for (const QDockWidget* d : win.findChildren<QDockWidget*>())
        if (d->isVisible() && !d->isFloating()) docked.push_back(d);
    for (std::size_t i = 0; i < docked.size(); ++i)
        for (std::size_t j = i + 1; j < docked.size(); ++j)
            EXPECT_FALSE(docked[i]->geometry().intersects(docked[j]->geometry()))
                << when << ": " << docked[i]->windowTitle().toStdString() << " over "
                << docked[j]->windowTitle().toStdString();
}

// New records read while a dock floats: docked again, it is where it was, and the window keeps
// its size and asks no more than the same records read docked would have it ask, at once and
// after the next records.
TEST(Tarsel2Trust, RecordsReadWhileADockFloatsDockItBackAsIfReadDocked) {
    std::vector<FixtureCell> seven, many;
    for (const char* k : {"vpin", "ofi", "resil_slow", "eod", "burst", "resil_fast", "barrier"})
        seven.push_back({k, 40, 5.0, 56.2, 53.1, {}});
    for (int i = 0; i < 20000; ++i) many.push_back({"cell_" + std::to_string(100000 + i), 40, 5.0, 56.2, 53.1, {"UNSTABLE"}});
    const tarsel2::BoardSnapshot touched = touched_board();
    const tarsel2::TrustStats none;
    const auto small = trust_stats(seven, "2026-12-28T09:31");
    const auto large = trust_stats(many, "2026-12-28T09:31");
    struct Records {
        const tarsel2::BoardSnapshot* board;
        const tarsel2::TrustStats* ledger;
    };
    const auto read = [](WindowRig& rig, const Records& r) {
        rig.t2.state.px = 30569.0;
        if (r.board) tarsel2_panels::on_barrier(rig.t2, *r.board);
        if (r.ledger) tarsel2_panels::on_trust(rig.t2, *r.ledger);
        rig.settle();
    };
    const auto trust = [](const WindowRig& r) { return r.t2.trust.dock; };
    const auto board = [](const WindowRig& r) { return r.t2.barrier.dock; };
    const auto lastn = [](const WindowRig& r) { return r.t2.lastn.dock; };
    const auto micro = [](const WindowRig& r) { return r.t2.micro.dock_micro; };
    const auto forecast = [](const WindowRig& r) { return r.t2.forecast.dock; };
    const struct {
        const char* name;
        QDockWidget* (*dock)(const WindowRig&);
        Records from, to;
    } cases[] = {
        {"ledger 7 to 20,000", trust, {&touched, &small}, {nullptr, &large}},
        {"ledger 20,000 to 7", trust, {&touched, &large}, {nullptr, &small}},
        {"ledger none to 20,000", trust, {&touched, &none}, {nullptr, &large}},
        {"ledger none to 7, no board", trust, {nullptr, &none}, {nullptr, &small}},
        {"board and ledger beside the floating board", board, {nullptr, &small}, {&touched, &large}},
        {"board and ledger beside the floating last-N", lastn, {nullptr, &small}, {&touched, &large}},
        {"board and ledger beside the floating meters", micro, {nullptr, &small}, {&touched, &large}},
        {"board and ledger beside the floating forecast", forecast, {nullptr, &small}, {&touched, &large}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig docked;
        read(docked, c.from);
        read(docked, c.to);
        const int asked = docked.win->minimumHeight();

        WindowRig rig;
        const QSize before = rig.win->size();
        read(rig, c.from);
        QDockWidget* dock = c.dock(rig);
        dock->setFloating(true);
        rig.settle();
        read(rig, c.to);
        dock->setFloating(false);
        rig.settle();
        EXPECT_EQ(rig.win->size(), before);
        EXPECT_LE(rig.win->minimumHeight(), asked);
        EXPECT_LE(rig.win->minimumSizeHint().height(), before.height());
        expect_docks_apart(*rig.win, "docked again");
        read(rig, c.to);
        EXPECT_EQ(rig.win->size(), before) << "the next records";
        EXPECT_LE(rig.win->minimumHeight(), asked) << "the next records";
        expect_docks_apart(*rig.win, "the next records");
    }
}

// The seven known cells, and 20,000 more behind them: a normal ledger and one far longer than
// its rows.
tarsel2::TrustStats room_ledger(std::size_t n) {
    std::vector<FixtureCell> cells;
    for (const char* k : {"vpin", "ofi", "resil_slow", "eod", "burst", "resil_fast", "barrier"})
        cells.push_back({k, 40, 5.0, 56.2, 53.1, {}});
    for (std::size_t i = cells.size(); i < n; ++i)
        cells.push_back({"signal_" + std::to_string(100000 + i), 40, -1.5, 49.0, 50.5, {"UNSTABLE"}});
    return trust_stats(cells, "2026-12-28T09:31");
}

// The cells the ledger shows whole: rows that are drawn, hold a cell and have the height their
// text takes; the rest of the rows say the count of the others, or the stamp.
std::size_t cells_shown(const WindowRig& rig) {
    std::size_t n = 0;
    for (QLabel* r : rig.t2.trust.trust_rows) {
        const std::string t = r->text().toStdString();
        if (t.find("</b> n=") == std::string::npos || r->isHidden()) continue;
        EXPECT_GE(r->height(), std::min(r->heightForWidth(r->width()), r->maximumHeight())) << "whole: " << t;
        ++n;
    }
    return n;
}

// Every dock's rows written, as a busy desk's records leave them.
void read_all(WindowRig& rig, const tarsel2::BoardSnapshot& board, const tarsel2::TrustStats& ledger) {
    rig.t2.state.px = 30569.0;
    tarsel2_panels::on_vol(rig.t2, tarsel2::VolSnapshot{});
    tarsel2_panels::on_forecast(rig.t2, tarsel2::ForecastSnapshot{});
    tarsel2_panels::on_barrier(rig.t2, board);
    tarsel2_panels::on_trust(rig.t2, ledger);
    rig.settle();
}

// The ledger fits the room its dock has now, at every change of that room: a record, a resize to
// a maximized size and back, any dock's float, a reload while it floats and the re-dock. It never
// shows fewer cells than the same or less room held, and never asks more of the window than
// it had.
TEST(Tarsel2Trust, TheLedgerShowsWhatItsRoomHoldsAtEveryChangeOfIt) {
    const tarsel2::BoardSnapshot board = touched_board();
    for (const std::size_t n : {std::size_t{7}, std::size_t{20007}}) {
        const auto ledger = room_ledger(n);
        // Every dock with its rows written, as the desk's first records leave them: a dock's
        // room follows what its rows need at its own width.
        const auto read = [&](WindowRig& rig) { read_all(rig, board, ledger); };
        const std::size_t docks = WindowRig().win->findChildren<QDockWidget*>().size();
        ASSERT_EQ(docks, 5u);
        for (std::size_t which = 0; which < docks; ++which) {
            WindowRig rig;
            const QSize size = rig.win->size();
            read(rig);
            const std::size_t docked = cells_shown(rig);
            const int room = rig.t2.trust.dock->widget()->height();
            ASSERT_GE(docked, 1u) << n << " cells";
            const auto holds = [&](const std::string& when) {
                SCOPED_TRACE(std::to_string(n) + " cells, " + when);
                EXPECT_EQ(rig.win->size(), size);
                EXPECT_EQ(rig.win->minimumSize().boundedTo(size), rig.win->minimumSize());
                EXPECT_EQ(rig.win->minimumSizeHint().boundedTo(size), rig.win->minimumSizeHint());
                expect_docks_apart(*rig.win, when.c_str());
                // Less room may show fewer cells; the same room or more, never.
                if (rig.t2.trust.dock->widget()->height() >= room) {
                    EXPECT_GE(cells_shown(rig), docked);
                } else {
                    cells_shown(rig);
                }
            };
            QDockWidget* dock = rig.win->findChildren<QDockWidget*>()[static_cast<qsizetype>(which)];
            const std::string name = dock->windowTitle().toStdString();
            for (int round = 0; round < 2; ++round) {
                dock->setFloating(true);
                rig.settle();
                holds(name + " floating");
                // Floated, the ledger keeps the room it had, whatever frame its window draws.
                if (dock == rig.t2.trust.dock) {
                    EXPECT_GE(cells_shown(rig), docked) << n << " cells, floated";
                }
                read(rig);
                holds(name + " reloaded while floating");
                if (dock == rig.t2.trust.dock) {
                    EXPECT_GE(cells_shown(rig), docked) << n << " cells, reloaded floating";
                }
                dock->setFloating(false);
                rig.settle();
                holds(name + " docked again");
                read(rig);
                holds(name + " the next records");
            }
            // A maximize and restore, a record at either size.
            rig.win->resize(1920, 1080);
            rig.settle();
            EXPECT_GE(cells_shown(rig), docked) << "maximized";
            read(rig);
            EXPECT_GE(cells_shown(rig), docked) << "maximized, the next records";
            rig.win->resize(size);
            rig.settle();
            holds("restored");
            EXPECT_GE(rig.t2.trust.dock->widget()->height(), room) << "restored";
            read(rig);
            holds("restored, the next records");
        }
    }
}

// A floated ledger made tall lists its nine rows: a floating dock grows no window.
TEST(Tarsel2Trust, AFloatedLedgerMadeTallShowsItsNineRows) {
    for (const std::size_t n : {std::size_t{7}, std::size_t{20007}}) {
        SCOPED_TRACE(std::to_string(n) + " cells");
        WindowRig rig;
        tarsel2_panels::on_trust(rig.t2, room_ledger(n));
        rig.settle();
        QDockWidget* dock = rig.t2.trust.dock;
        dock->setFloating(true);
        rig.settle();
        dock->resize(332, 700);
        rig.settle();
        EXPECT_EQ(rig.win->size(), QSize(1500, 950));
        EXPECT_EQ(cells_shown(rig), std::min<std::size_t>(n, 8));
        const auto rows = texts(rig);
        EXPECT_EQ(rows[n == 7 ? 7 : 8], n == 7 ? stamp("2026-12-28T09:31") : more(n - 8));
        // Made short again, it counts what it cannot hold.
        dock->resize(332, 260);
        rig.settle();
        const std::size_t shown = cells_shown(rig);
        EXPECT_LT(shown, std::min<std::size_t>(n, 8));
        EXPECT_EQ(texts(rig)[shown], more(n - shown));
    }
}

TEST(Tarsel2Trust, DotColours) {
    struct Case {
        FixtureCell cell;
        std::string text;
    };
    const std::string L = "book pressure → 15min move";
    const std::vector<Case> cases = {
        {{"ofi", 42, 5.0, 60, 50, {}}, row(GRN_DOT, L, "42", "+5.0pp", "60", "50")},
        {{"ofi", 42, 4.99, 60, 50, {}}, row(AMB_DOT, L, "42", "+5.0pp", "60", "50")},
        {{"ofi", 42, 0.0, 60, 50, {}}, row(AMB_DOT, L, "42", "0.0pp", "60", "50")},
        {{"ofi", 42, -0.01, 60, 50, {}}, row(RED_DOT, L, "42", "0.0pp", "60", "50")},
        {{"ofi", 42, 20.0, 60, 50, {"IMPLAUSIBLE"}}, row(RED_DOT, L, "42", "+20.0pp", "60", "50", " · IMPLAUSIBLE")},
        {{"ofi", 42, 8.0, 60, 50, {"COLLECTING"}}, row(GRY_DOT, L, "42", "+8.0pp", "60", "50", " · COLLECTING")},
        {{"ofi", 42, std::nullopt, std::nullopt, 50, {}}, row(GRY_DOT, L, "42", "—", "—", "50")},
        // 25 episodes: graded by its colour, never muted.
        {{"ofi", 25, -9.0, 40, 50, {}}, row(RED_DOT, L, "25", "-9.0pp", "40", "50")},
        {{"ofi", 42, 3.14, 56.2, 53.1, {}}, row(AMB_DOT, L, "42", "+3.1pp", "56", "53")},
    };
    WindowRig rig;
    for (const Case& c : cases) {
        tarsel2_panels::on_trust(rig.t2, trust_stats({c.cell}));
        EXPECT_EQ(texts(rig)[0], c.text);
    }
    EXPECT_EQ(rig.t2.micro.r_ofi->graphicsEffect(), nullptr);
}

// A cell the file spoils (a wrong type, a number that is not finite) is one unusable row and no
// grade; the other cells and the stamp still show.
TEST(Tarsel2Trust, AnUnusableCellIsOneRowTheRestShow) {
    const std::string L = "book pressure → 15min move";
    const auto unusable = [&](const std::string& why) {
        return GRY_DOT + " <b>" + L + "</b> <span style='color:#5a5a72'>unusable: " + common::html_escape(why) + "</span>";
    };
    struct Case {
        const char* ofi;
        std::string row;  // the ofi row; empty: no ofi row (the member is no cell)
    };
    const Case cases[] = {
        {R"({"n": "42", "skill_pp": 1})", unusable("key 'n': expected a number")},
        {R"({"n": 40, "skill_pp": "bad"})", unusable("key 'skill_pp': expected a number")},
        {R"({"n": 40, "flags": "COLLECTING"})", unusable("key 'flags': expected a list of texts")},
        {R"({"n": 40, "flags": [1]})", unusable("key 'flags': expected a list of texts")},
        {R"({"n": NaN, "skill_pp": -1})", unusable("key 'n': not finite")},
        {R"({"n": Infinity, "skill_pp": -1})", unusable("key 'n': not finite")},
        {R"({"n": 1e300, "skill_pp": -1})", unusable("key 'n': out of range")},
        {R"({"n": 40, "skill_pp": NaN})", unusable("key 'skill_pp': not finite")},
        {R"({"n": 40, "skill_pp": -1, "hit_pct": Infinity})", unusable("key 'hit_pct': not finite")},
        {R"({"n": 40, "skill_pp": -1, "ctrl_pct": " +inf"})", unusable("key 'ctrl_pct': not finite")},
        {"7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ofi);
        WindowRig rig;
        tarsel2_panels::on_trust(rig.t2, trust_stats({{"ofi", 40, -1.0, {}, {}, {}}}, "first"));
        ASSERT_TRUE(muted(rig.t2.micro.r_ofi));
        const std::string json =
            std::string(R"({"generated": "g", "eod": {"n": 5, "skill_pp": 1.0}, "ofi": )") + c.ofi + "}";
        tarsel2_panels::on_trust(rig.t2, trust_stats(json));
        EXPECT_EQ(common::to_json((*rig.t2.trust_stats)->doc), common::to_json(trust_stats(json).doc));
        std::vector<std::string> want = {row(AMB_DOT, "3pm close call", "5", "+1.0pp")};
        if (!c.row.empty()) want.push_back(c.row);
        want.push_back(stamp("g"));
        EXPECT_EQ(texts(rig), nine(want));
        EXPECT_FALSE(muted(rig.t2.micro.r_ofi)) << "an unusable cell is no grade";
    }
}

// The rows the ledger draws are whole, the count of the rest too: none is squeezed.
void expect_rows_whole(const WindowRig& rig, const std::string& when) {
    for (QLabel* r : rig.t2.trust.trust_rows) {
        if (r->isHidden() || r->text().isEmpty()) continue;
        EXPECT_GE(r->height(), std::min(r->heightForWidth(r->width()), r->maximumHeight()))
            << when << ": " << r->text().toStdString();
    }
}

// The first cells in key order, then the count of the others; the rows below are empty.
void expect_cells_then_count(const WindowRig& rig, std::size_t n, std::size_t shown) {
    const auto rows = texts(rig);
    for (std::size_t i = 0; i < shown; ++i) EXPECT_NE(rows[i].find("</b> n="), std::string::npos) << i;
    EXPECT_NE(rows[0].find("wall-odds accuracy"), std::string::npos) << "the first cell by key";
    EXPECT_EQ(rows[shown], more(n - shown));
    for (std::size_t k = shown + 1; k < rows.size(); ++k) EXPECT_EQ(rows[k], "") << k;
}

// At its floor the ledger holds its caption, a cell whole and the count of the rest: docked
// in the smallest window the desk allows, and floated and made as short as it goes.
TEST(Tarsel2Trust, AtItsFloorTheLedgerShowsACellAndCountsTheRest) {
    const tarsel2::BoardSnapshot board = touched_board();
    for (const std::size_t n : {std::size_t{7}, std::size_t{20007}}) {
        SCOPED_TRACE(std::to_string(n) + " cells");
        WindowRig rig;
        read_all(rig, board, room_ledger(n));
        QDockWidget* dock = rig.t2.trust.dock;
        // A window manager holds the window to its minimum.
        rig.win->resize(1500, 1);
        rig.settle();
        ASSERT_LT(rig.win->height(), 950);
        EXPECT_EQ(dock->widget()->height(), dock->widget()->minimumHeight()) << "the ledger at its floor";
        EXPECT_EQ(cells_shown(rig), 1u) << "docked";
        expect_cells_then_count(rig, n, 1);
        expect_rows_whole(rig, "docked");

        rig.win->resize(1500, 950);
        rig.settle();
        dock->setFloating(true);
        rig.settle();
        dock->resize(332, 1);
        rig.settle();
        EXPECT_EQ(dock->widget()->height(), dock->widget()->minimumHeight()) << "floated at its floor";
        EXPECT_EQ(cells_shown(rig), 1u) << "floated";
        expect_cells_then_count(rig, n, 1);
        expect_rows_whole(rig, "floated");
        EXPECT_EQ(rig.win->size(), QSize(1500, 950));
    }
}

// The trader's drag of the separator between two docked docks, by the mouse on the window:
// `held` runs at every step while the button is down, before and after the events queued by
// the step are handled.
void drag_separator(WindowRig& rig, QDockWidget* above, QDockWidget* below, int dy,
                    const std::function<void(const std::string&)>& held) {
    QWindow* w = rig.win->windowHandle();
    ASSERT_NE(w, nullptr);
    const QRect a = above->geometry(), b = below->geometry();
    ASSERT_LT(a.bottom(), b.top()) << "stacked";
    QPoint at(b.center().x(), (a.bottom() + b.top() + 1) / 2);
    QTest::mouseMove(w, at);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    const int step = dy < 0 ? -5 : 5;
    for (int moved = 0; moved != dy; moved += step) {
        at.ry() += step;
        QTest::mouseMove(w, at);
        held("moved " + std::to_string(moved + step));
        rig.settle();
        held("moved " + std::to_string(moved + step) + ", settled");
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    rig.settle();
}

// The split the trader drags is theirs: no refit, record or wait gives the ledger back the
// room they moved, and while the mouse is held a cell that no longer fits goes whole. A change
// of the window's size lays the column out anew.
TEST(Tarsel2Trust, TheSplitTheTraderDragsStaysAndTheLedgerDropsWholeCellsMeanwhile) {
    const tarsel2::BoardSnapshot board = touched_board();
    for (const std::size_t n : {std::size_t{7}, std::size_t{20007}}) {
        SCOPED_TRACE(std::to_string(n) + " cells");
        const auto ledger = room_ledger(n);
        WindowRig rig;
        read_all(rig, board, ledger);
        QDockWidget* top = rig.t2.barrier.dock;
        QDockWidget* mid = rig.t2.lastn.dock;
        QDockWidget* trust = rig.t2.trust.dock;
        const std::size_t at_start = cells_shown(rig);
        ASSERT_GE(at_start, 2u);
        const auto heights = [&] { return std::vector<int>{top->height(), mid->height(), trust->height()}; };
        const auto whole = [&](const std::string& when) {
            expect_rows_whole(rig, when);
            EXPECT_LE(cells_shown(rig), at_start) << when;
            expect_cells_then_count(rig, n, cells_shown(rig));
        };
        const auto stays = [&](const std::vector<int>& dragged, const std::string& when) {
            EXPECT_EQ(heights(), dragged) << when;
            whole(when);
        };

        // LAST N TIMES made taller, from the ledger's room.
        const int mid_before = mid->height();
        drag_separator(rig, mid, trust, 60, whole);
        const std::vector<int> dragged = heights();
        EXPECT_EQ(dragged[1], mid_before + 60) << "the drag took";
        QTest::qWait(300);
        rig.settle();
        stays(dragged, "after the drag");
        tarsel2_panels::refit_trust(rig.t2.trust);
        rig.settle();
        stays(dragged, "refitted");
        read_all(rig, board, ledger);
        tarsel2_panels::on_playbook(rig.t2, tarsel2::PlaybookResult{});
        rig.settle();
        stays(dragged, "the next records");
        EXPECT_LT(cells_shown(rig), at_start) << "fewer cells in less room";

        // The board made taller: the docks below give it their room.
        const int top_before = top->height();
        drag_separator(rig, top, mid, 100, whole);
        const std::vector<int> board_dragged = heights();
        EXPECT_EQ(board_dragged[0], top_before + 100) << "the drag took";
        QTest::qWait(300);
        read_all(rig, board, ledger);
        stays(board_dragged, "after the board's drag and the next records");

        // A change of the window's size lays the column out anew: the ledger takes what is spare.
        rig.win->resize(1920, 1080);
        rig.settle();
        rig.win->resize(1500, 950);
        rig.settle();
        EXPECT_EQ(rig.win->size(), QSize(1500, 950));
        expect_rows_whole(rig, "restored");
        EXPECT_GE(cells_shown(rig), at_start) << "restored";
    }
}

// The board's line shows after its first records: the room the board keeps for it is the
// board's, so neither the docks below it nor the ledger's cells move.
TEST(Tarsel2Trust, TheBoardKeepsTheRoomOfItsLineBesideAFullLedger) {
    tarsel2::BoardSnapshot quiet = touched_board();
    quiet.board->line = "";
    const tarsel2::BoardSnapshot busy = touched_board();
    for (const std::size_t n : {std::size_t{7}, std::size_t{20007}}) {
        SCOPED_TRACE(std::to_string(n) + " cells");
        const auto ledger = room_ledger(n);
        WindowRig rig;
        read_all(rig, quiet, ledger);
        const QRect mid = rig.t2.lastn.dock->geometry();
        const QRect trust = rig.t2.trust.dock->geometry();
        const auto rows = texts(rig);
        const std::size_t shown = cells_shown(rig);
        ASSERT_GE(shown, 1u);
        read_all(rig, busy, ledger);
        ASSERT_GE(rig.t2.barrier.bar_line_lbl->heightForWidth(rig.t2.barrier.bar_line_lbl->width()),
                  3 * rig.t2.barrier.bar_line_lbl->fontMetrics().lineSpacing())
            << "a line of several lines";
        EXPECT_EQ(rig.t2.lastn.dock->geometry(), mid);
        EXPECT_EQ(rig.t2.trust.dock->geometry(), trust);
        EXPECT_EQ(texts(rig), rows);
        EXPECT_EQ(cells_shown(rig), shown);
        expect_rows_whole(rig, "the board's line shown");
        EXPECT_EQ(rig.win->size(), QSize(1500, 950));
    }
}

}  // namespace
