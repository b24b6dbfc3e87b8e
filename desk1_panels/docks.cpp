// The DEALER FLOW dock (readout rows under the ladder), the SCENARIO dock and the dock-width
// watchdog.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1_panels/dealer_flow/row_forms.h"
#include "desk1_panels/built.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "deskkit/fonts.h"
#include "deskkit/style.h"

namespace tarsel_panels {

using gex_glowmap::quietly;

namespace {

std::string legend_text() {
    return _dot(palette::GRN) + " lifts price&nbsp;&nbsp;" + _dot(palette::RED) + " pressures price&nbsp;&nbsp;" +
           _dot(palette::AMB) + " caution&nbsp;&nbsp;" + _dot(palette::GRY) + " neutral<br><span style='color:" +
           palette::GRY + "'>hover any row to learn what it means</span>";
}

// Holds no tags, so Qt shows it as plain text and keeps the line breaks; markup added here could
// switch the tooltip to rich text, where plain newlines collapse into spaces.
const char* VANNA_TIP =
    "VANNA CRUSH — the crash-day snap-back early warning.\n"
    "\n"
    "After fear pumps implied vol, the first sustained IV DEFLATION with\n"
    "strongly positive vanna means dealers are mechanically FORCED to buy\n"
    "as their hedges shrink — the melt-up fuel that follows sell-offs and\n"
    "big events. This banner fires when IV has bled >=2 vol pts off an\n"
    "elevated peak while vanna >= +0.5. It's a regime signal, not an\n"
    "entry: look for longs / stop shorting rips while it's lit.";

const char* HOUR_TIP =
    "THIS HOUR — how this hour of the day has actually behaved, from your\n"
    "own recorded data (state_minutes since June).\n"
    "\n"
    "range: typical price range inside the hour.\n"
    "eff: trend efficiency — near 0 = chop (fade moves), near 1 = one-way\n"
    "trend (don't fade). n = hours sampled; small n = weak evidence.\n"
    "Refresh the numbers anytime:  rerun the hour-of-day playbook builder (it writes playbook.json)";

// The rates and the commission are literal text, not read from the simulator, so a change there
// has to be repeated here by hand.
const char* SIM_TIP =
    "TARSEL SIM — a PAPER desk that trades only what this dashboard sees:\n"
    "  aplus — the 4-factor A+ banner;\n"
    "  wall_fade — first wall touch in positive gamma, stretched, flow not\n"
    "    against (the scorecard's 77% edge);\n"
    "  sweep_follow — a negative-gamma sweep with the bias meter agreeing.\n"
    "Honest fills: slippage on entries and stops, $1.52/contract commission.\n"
    "\n"
    "Every trade is recorded with the full dashboard context in\n"
    "tarsel_sim_trades.csv (data directory) and tarsel_sim.log. No broker, no orders — a forward record of whether the dashboard's reads make money.";

// bar_room: the vertical bar's room is kept whether or not the content needs it, so the rows'
// width, and with it their held heights, stays the same when the bar would come or go.
QScrollArea* scroll_for(QWidget* content, bool bar_room = false) {
    auto* sa = new QScrollArea();
    // The scroll area takes ownership of the content, and the dock given the area owns both in
    // turn. With no horizontal bar, content wider than the view is cut off, so its minimum width
    // has to fit the dock.
    sa->setWidget(content);
    sa->setWidgetResizable(true);
    sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (bar_room) sa->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sa->setFrameShape(QFrame::NoFrame);
    sa->setStyleSheet(QString("background:%1;border:0;").arg(palette::PANEL_BG));
    return sa;
}

// A case-sensitive match on part of the title. The dock watch finds its docks this way, so the
// words DEALER FLOW and SCENARIO must stay in the titles set in build_docks.
bool has(const QDockWidget* d, const char* text) { return d->windowTitle().contains(text); }

}  // namespace

// Only the exact text "1" hides the box; unset, "0" or "true" leaves it shown.
bool hide_sim(const common::Env& env) { return env.get("TARSEL_HIDE_SIM") == std::optional<std::string>("1"); }

// Needs b.lay, b.w and the ladder plot to exist already. It fills the label pointers in b.st that
// the updaters write to, and b.dock. Widgets appear in the order they are added to each layout, so
// moving an addWidget call moves the row on screen.
void Suite::build_docks(Glowmap& win, Built& b) {
    const TipTable& TIP = frame_.TIP;
    PanelState& st = b.st;
    QVBoxLayout* lay = b.lay;

    // DEALER FLOW: the plot takes spare height first.
    lay->addWidget(st.flow.pw, 3);
    QLabel* hdr = _lbl(10, palette::DIM);
    hdr->setText("DEALER FLOW — what the machine is being forced to do");
    hdr->setToolTip(TIP.q("overview"));
    lay->addWidget(hdr);
    // Has to come before the loop, which looks up each row's tip; TIP refers to this same table,
    // so the added entry is seen there.
    frame_.TIP.add_if_absent("feed", feed_tip());
    // The table alone decides the sections, the rows and their order. Each row label is stored
    // with its key, so it can be found by key rather than by position.
    for (const auto& sec : readout_table()) {
        deskkit::_sec(*lay, QString::fromStdString(sec.title), TIP.q(sec.tip), 10, palette::SUBTLE, false,
                      std::string("padding-top:5px;border-top:1px solid ") + palette::RULE + ";");
        for (const auto& r : sec.rows) st.flow.rows.emplace_back(r.key, deskkit::_row(*lay, TIP.q(r.tip)));
    }
    // Works on the finished list, so it must follow the loop that fills it.
    reserve_row_forms(st.flow.rows);
    QLabel* legend = _lbl(11, palette::DIM);
    legend->setText(QString::fromStdString(legend_text()));
    legend->setStyleSheet(
        QString("color:%1;font-family:" DESKKIT_MONO ";font-size:11px;padding-top:5px;border-top:1px solid %2;")
            .arg(palette::DIM, palette::RULE));
    legend->setToolTip(TIP.q("legend"));
    lay->addWidget(legend);

    auto* dock = new QDockWidget("  DEALER FLOW  ·  GEX PROFILE", &win);
    dock->setToolTip(TIP.q("dock_flow"));
    dock->setWidget(scroll_for(b.w));
    dock->setStyleSheet(deskkit::DOCK_CSS);
    // The closable flag is left out: the dock can be moved and floated, but has no close button.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    win.addDockWidget(Qt::RightDockWidgetArea, dock);
    b.dock = dock;

    // SCENARIO.
    auto* w2 = new QWidget();
    w2->setStyleSheet(QString("background:%1;").arg(palette::PANEL_BG));
    // Below the 330 the dock is given, so the content fits at the normal width.
    w2->setMinimumWidth(312);
    auto* lay2 = new QVBoxLayout(w2);
    lay2->setContentsMargins(8, 6, 8, 8);
    lay2->setSpacing(5);
    // The two alert boxes: hidden until their alert fires, coloured by kind.
    auto alert_box = [&](const QString& tip, const char* fg, const char* bg, const char* edge) {
        QLabel* l = _lbl(13);
        l->setToolTip(tip);
        l->setStyleSheet(QString("color:%1;background:%2;font-family:" DESKKIT_MONO
                                 ";font-size:13px;font-weight:bold;border:1px solid "
                                 "%3;border-radius:3px;padding:5px 7px;")
                             .arg(fg, bg, edge));
        l->hide();
        lay2->addWidget(l);
        return l;
    };
    st.alerts.aplus_lbl = alert_box(TIP.q("aplus"), palette::YEL, palette::APLUS_BG, palette::APLUS_EDGE);
    st.alerts.vanna_lbl = alert_box(VANNA_TIP, palette::ICE, palette::VANNA_BG, palette::VANNA_EDGE);
    st.scenario.bias_lbl = _lbl(13);
    st.scenario.bias_lbl->setToolTip(TIP.q("bias"));
    st.scenario.scen_lbl = _lbl(12);
    st.scenario.scen_lbl->setToolTip(TIP.q("scenario"));
    st.scenario.score_lbl = _lbl(11, palette::TITLE);
    st.scenario.score_lbl->setToolTip(TIP.q("score"));
    st.scenario.playbook_lbl = _lbl(11, palette::TITLE);
    st.scenario.playbook_lbl->setToolTip(HOUR_TIP);
    lay2->addWidget(st.scenario.bias_lbl);
    lay2->addWidget(st.scenario.scen_lbl);
    lay2->addWidget(st.scenario.score_lbl);
    lay2->addWidget(st.scenario.playbook_lbl);
    st.sim.sim_lbl = _lbl(12);
    st.sim.sim_lbl->setToolTip(SIM_TIP);
    st.sim.sim_lbl->setStyleSheet(
        QString("color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:12px;border:1px solid %3;"
                "border-radius:3px;padding:4px 7px;")
            .arg(palette::FG, palette::STRIP_BG, palette::EDGE));
    // At the top from the start: the box keeps its tallest height, and a framed label draws
    // top-aligned text half an "x" lower, so turning to the top at the first shorter text moves it.
    st.sim.sim_lbl->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    st.sim.sim_lbl->setText(QString("<span style='color:%1'>SIM</span>  warming up…").arg(palette::TITLE));
    // An environment set on the suite wins over the system one. The hidden label still exists and
    // stays in the layout, so code writing to sim_lbl needs no null check for this setting.
    if (hide_sim(env_ ? *env_ : common::system_env())) st.sim.sim_lbl->hide();
    lay2->addWidget(st.sim.sim_lbl);
    // Spare height goes below the last row: no row takes it, so none moves when another's text
    // changes its height.
    lay2->addStretch(1);
    // Runs once all four scenario labels exist and are in the layout.
    reserve_scenario_rows(st.scenario);

    auto* dock2 = new QDockWidget("  SCENARIO  ·  WHERE IT WANTS TO GO", &win);
    dock2->setToolTip(TIP.q("dock_scen"));
    dock2->setWidget(scroll_for(w2, true));
    // Style and features are copied from the first dock, so a change made there reaches both.
    dock2->setStyleSheet(dock->styleSheet());
    dock2->setFeatures(dock->features());
    win.addDockWidget(Qt::RightDockWidgetArea, dock2);
    // Puts SCENARIO below DEALER FLOW; both must already be in the window for the split.
    quietly([&] { win.splitDockWidget(dock, dock2, Qt::Vertical); });
    win.resizeDocks({dock, dock2}, {330, 330}, Qt::Horizontal);
}

// Sets the dock sizes once after 900 ms, then checks the widths every 700 ms, the first time about
// 1.6 s after the call. DockWatch decides from each result whether to set the sizes again and when
// to stop.
void Suite::start_dock_watch(Glowmap& win) {
    // The lambdas outlive this call, so they hold a copy of the pointer. The window is also the
    // timer's parent and the context of both callbacks, so neither runs after it is gone.
    Glowmap* w = &win;
    auto fix = [w] {
        quietly([&] {
            QDockWidget* flow = nullptr;
            QDockWidget* scen = nullptr;
            for (QDockWidget* d : w->findChildren<QDockWidget*>()) {
                w->resizeDocks({d}, {has(d, "ORDER FLOW") ? 235 : 330}, Qt::Horizontal);
                if (has(d, "DEALER FLOW"))
                    flow = d;
                else if (has(d, "SCENARIO"))
                    scen = d;
            }
            // The heights work as a ratio when they do not fit: with 520 pixels for both, about
            // 320 go to DEALER FLOW and 200 to SCENARIO.
            if (flow && scen) w->resizeDocks({flow, scen}, {640, 400}, Qt::Vertical);
        });
    };
    auto ok = [w] {
        try {
            for (QDockWidget* d : w->findChildren<QDockWidget*>()) {
                // Kept under the widths that fix sets, 235 and 330, so a small shortfall passes: a
                // SCENARIO dock 310 wide is fine, one 290 wide is not.
                const int min = has(d, "ORDER FLOW") ? 225 : 300;
                // Hidden docks are not measured; one dock that is too narrow is enough to fail the
                // check.
                if (d->isVisible() && d->width() < min) return false;
            }
            return true;
        } catch (...) {
            // A check that fails counts as good widths, so an error by itself never asks for a
            // resize.
            return true;
        }
    };
    auto* timer = new QTimer(w);
    timer->setInterval(700);
    // Shared with the timer's handler, so the watch keeps its state from tick to tick after this
    // function returns.
    auto watch = std::make_shared<DockWatch>();
    QObject::connect(timer, &QTimer::timeout, w, [timer, watch, fix, ok] {
        quietly([&] {
            const DockWatch::Step s = watch->tick(ok());
            // One step can ask for both; the sizes are then set a last time before the timer
            // stops.
            if (s.fix) fix();
            if (s.stop) timer->stop();
        });
    });
    QTimer::singleShot(900, w, [timer, fix] {
        fix();
        // Started only after the first sizing, so no tick judges the docks before it.
        timer->start();
    });
}

}  // namespace tarsel_panels
