// The installation in its fixed order: strip and read line, chart overlays, the G key, the
// self-test timer, the ladder, the docks, the flow pane, the watchdog, then the panel state.
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <vector>

#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "deskkit/fonts.h"
#include "desk1_panels/built.h"
#include "desk1_panels/strip/longest.h"

namespace tarsel_panels {

using gex_glowmap::guarded;
using gex_glowmap::quietly;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The panels' style sheets name Consolas: the window's pinned faces stand in for it.
void map_consolas_once() { deskkit::pin_fonts(); }

const char* GLV_TIP =
    "GAMMA SHELF — a strike where dealers hold real gamma (the same\n"
    "bar you see on the ladder, placed at its price).\n"
    "GREEN (+): dealers fade moves here -> expect a REACTION on\n"
    "first touch (stall/bounce). RED (−): dealer hedging AMPLIFIES\n"
    "through it -> fuel, not a wall. '·V' = a big vanna strike sits\n"
    "here too (level strengthens when IV is moving). Press G to hide.";

const char* VLV_TIP =
    "VANNA MAGNET — a strike with heavy vanna (dealer hedges here\n"
    "re-price hard when IV moves). NOT a wall by itself: it acts\n"
    "when VOL is moving — IV falling + positive vanna = drift/pin\n"
    "TOWARD it; IV spiking = acceleration away. Use it as a target\n"
    "zone and confluence, not a standalone entry. Press G to hide.";

const char* MAGNET_TIP =
    "PREDICTION MAGNET — one computed level from EVERYTHING on this desk:\n"
    "gamma gravity (HVL + shelves, regime-weighted), vanna pull (weighted\n"
    "by whether IV is really moving; full power in a VANNA CRUSH), the\n"
    "late-day charm ramp, VWAP stretch in compression, resting-book pools\n"
    "and session highs/lows — all gated by the bias meter's direction and\n"
    "conviction, discounted by distance (expected-move kernel) and by any\n"
    "high-reject wall in the way, using your own scorecard numbers.\n"
    "\n"
    "Read it as the machine's net pull over roughly the next hour. The %\n"
    "is how dominant this candidate is vs the alternatives (max ~90).\n"
    "WEAK = the forces are mixed, treat it as noise. Every minute it logs\n"
    "itself to magnet_log.csv so its real hit rate is scored forward like\n"
    "the wall stats. A magnet, not a promise — size accordingly.";

const char* BLOCK_TIP =
    "BLOCK LEVEL — a price where institutional-size prints clustered in the last 45 min. "
    "Big money acted here; expect a reaction on retest.";

// The mode string is the button's text and also the key: _mode_click stores it in ladder_mode and
// hover_row receives it from there, so a renamed mode has to change wherever it is compared.
struct ModeSpec {
    const char* mode;
    const char* tip;
};

// The GEX tip names the colours as the ladder draws them: red bars positive gamma to the right,
// green negative to the left.
const std::vector<ModeSpec>& modes() {
    // Built on first use and constant afterwards. The order is that of the buttons, and
    // build_mode_buttons checks the first entry without writing ladder_mode, so the first entry
    // has to stay the mode the ladder starts in.
    static const std::vector<ModeSpec> m = {
        {"GEX",
         "GEX — THE TERRAIN: where are the walls?\n"
         "\n"
         "Bars = $ of futures dealers must trade at each strike per 1% NQ move.\n"
         "RED bars (positive, right): dealers fade moves there -> price stalls\n"
         "or pins. The biggest red bar above spot is the CALL WALL (resistance).\n"
         "GREEN bars (negative, left): dealers chase moves -> fuel, not walls;\n"
         "the biggest negative bar below spot is the PUT WALL (support).\n"
         "GOLD overlay = today's 0DTE slice, the fastest-burning part.\n"
         "ORANGE line = gamma flip · MAGENTA line = HVL magnet."},
        {"VANNA",
         "VANNA — THE WEATHER: what happens when vol moves?\n"
         "\n"
         "Bars = $ dealers must trade at each strike if IV DROPS 1 point\n"
         "(rising vol flips every sign).\n"
         "BLUE bars (positive): a calm-down forces dealer BUYING there — the\n"
         "engine behind grinding recovery rallies when nothing happened and\n"
         "vol just bled. ORANGE bars (negative): falling vol forces selling.\n"
         "A big blue bar near spot while IV deflates = squeeze-up conditions\n"
         "(the VANNA CRUSH banner watches for it)."},
        {"SMILE",
         "SMILE — THE MOOD: what is the market afraid of?\n"
         "\n"
         "CYAN curve = implied vol at each strike of the front expiry.\n"
         "It should be flat and never is.\n"
         "Lifted BELOW spot: puts bid, crash insurance expensive = fear.\n"
         "A bulge ABOVE spot: call chasing = FOMO.\n"
         "Watch the SHAPE change, not the level: steepening while price\n"
         "holds = smart money quietly hedging; flattening after a selloff\n"
         "= fear bleeding out, which feeds the vanna-buying story."},
    };
    return m;
}

// One sheet holds both looks, so a mode change only has to set each button's checked flag and
// never restyles it.
QString mode_css() {
    return QString(
               "QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:10px;border:1px solid %3;"
               "padding:2px 10px;}QPushButton:checked{color:%4;background:%5;font-weight:bold;}")
        .arg(palette::TITLE, palette::BUTTON_BG, palette::BUTTON_EDGE, palette::PANEL_BG, palette::CYN);
}

// The plot creates the line and hands back a reference. Callers keep its address in the panel
// state and never delete it. No position is set here, so a caller either sets one or hides the
// line.
plotkit::InfiniteLine& hline(plotkit::Plot& p, const QPen& pen) {
    auto& l = p.add_line(plotkit::Orientation::Horizontal);
    l.set_pen(pen);
    return l;
}

}  // namespace

// Frees the dealer-flow column when the installation stops before anything has adopted it. Once
// the widget has a parent, that parent deletes it, and a delete here would pull it out of a live
// dock.
Suite::Built::~Built() {
    if (w && !w->parent()) delete w;
}

// Puts the strip and the read line above the chart in one column and makes that column the
// window's central widget. The two labels go into the state for the later refreshes.
void Suite::build_strip_column(Glowmap& win, Built& b) {
    const TipTable& TIP = frame_.TIP;
    PanelState& st = b.st;
    // The column is complete before the chart leaves the window, so a
    // failure here never leaves the window without its chart.
    {
        // No parent yet: until setCentralWidget takes it, the column has to be deleted by hand on
        // a failure.
        auto* col = new QWidget();
        auto* v = new QVBoxLayout(col);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto* strip = new QLabel("TARSEL · warming up — waiting for the options chain…");
        strip->setStyleSheet(QString("color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:13px;padding:4px 12px;"
                                     "border-bottom:1px solid %3;")
                                 .arg(palette::FG, palette::STRIP_BG, palette::EDGE));
        strip->setTextFormat(Qt::RichText);
        // It wraps between its parts, never a minimum width that pushes the docks off the window.
        strip->setWordWrap(true);
        strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Parented before the layout takes it, so deleting the column also frees the strip; the
        // read line gets the same parent in its constructor.
        strip->setParent(col);
        auto* read = new QLabel(READ_WAITING, col);
        read->setStyleSheet(QString("color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:13px;padding:3px 12px;"
                                    "border-bottom:1px solid %3;")
                                .arg(palette::READ_FG, palette::PANEL_BG, palette::EDGE));
        read->setTextFormat(Qt::RichText);
        read->setWordWrap(true);
        // A line without break points (a damaged number) is clipped rather than widen the window.
        read->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A failing tip lookup ends the installation here, while the chart is still the window's
        // central widget. Deleting the column takes both labels and the layout with it.
        try {
            strip->setToolTip(TIP.q("strip"));
            // In milliseconds: the long tips stay up for a minute instead of the time Qt derives
            // from the text length.
            strip->setToolTipDuration(60000);
            read->setToolTip(TIP.q("read"));
            read->setToolTipDuration(60000);
        } catch (...) {
            delete col;
            throw;
        }
        v->addWidget(strip);
        v->addWidget(read);
        // Taking the widget passes its ownership to this code, and the layout gives it the column
        // as its new parent on the next line. Nothing that can be expected to fail belongs between
        // these steps.
        QWidget* chart = win.takeCentralWidget();
        // The chart has the only stretch in the column, so it takes the height the two labels
        // leave.
        v->addWidget(chart, 1);
        win.setCentralWidget(col);
        st.strip.strip = strip;
        st.strip.read_lbl = read;
        // The strip's longest form and THE READ's lines hold from the start: the chart's top moves
        // only with the window.
        reserve_strip_form(win.seams(), *strip);
        // Comes after the font, padding and wrapping are set, since the room a line needs depends
        // on them.
        reserve_read_lines(*read);
    }
}

// Creates the chart's own markers once. Refreshes then move, show and hide these same items
// through the pointers kept in the state, so a pointer missing here is missing for the life of
// that state.
void Suite::build_chart_overlays(Glowmap& win, Built& b) {
    const TipTable& TIP = frame_.TIP;
    PanelState& st = b.st;
    plotkit::Plot& p = *win.frame.p;
    // 3. Expected-move lines and band, hidden.
    {
        const QPen em_pen = plotkit::pen(palette::CYN, 1.1, Qt::DashLine);
        const QColor em_fill = plotkit::with_alpha(palette::SPOT_LABEL_BG, 190);
        auto& region = p.add_region(plotkit::Orientation::Horizontal);
        region.set_brush(QBrush(plotkit::with_alpha(palette::CYN, 10)));
        region.set_pen(QPen(QColor(Qt::transparent)));
        region.set_z(-7);
        region.hide();
        auto& hi = hline(p, em_pen);
        auto& lo = hline(p, em_pen);
        for (auto* l : {&hi, &lo}) {
            // The empty label fixes place and colours now; a refresh only has to fill in the text.
            l->set_label(line_label("", 0.55, palette::CYN, em_fill));
            l->set_z(3);
            l->set_tooltip(TIP.q("em"));
            l->hide();
        }
        // gamma_refresh hides these three without a null test when there is no expected move, so
        // all of them must be set before the state is published.
        st.strip.em_hi = &hi;
        st.strip.em_lo = &lo;
        st.strip.em_region = &region;
    }
    // 4. Flag scatter, shown without points.
    st.alerts.flags = &p.add_scatter();
    // Under the labelled lines and the book readout, as the rejection marks.
    st.alerts.flags->set_z(gex_glowmap::MARKER_Z);
    st.alerts.flags->set_tooltip(TIP.q("flags"));
    // 5. Shelf and vanna lines, hidden.
    for (int i = 0; i < 4; ++i) {
        // The four shelf lines and the two vanna lines below are pools, not fixed levels: they
        // start without text or price, and code that walks them goes by the vectors' size.
        auto& l = hline(p, plotkit::pen(std::string(palette::GRN) + "96", 1, Qt::DotLine));
        l.set_label(line_label("", 0.835, palette::SHELF, plotkit::with_alpha(palette::BG, 205)));
        l.set_z(1);
        l.set_tooltip(GLV_TIP);
        l.hide();
        st.flow.glv_lines.push_back(&l);
    }
    for (int i = 0; i < 2; ++i) {
        auto& l = hline(p, plotkit::pen(std::string(palette::ICE) + "8c", 1, Qt::DashDotLine));
        l.set_label(line_label("", 0.775, palette::ICE, plotkit::with_alpha(palette::BG, 205)));
        l.set_z(1);
        l.set_tooltip(VLV_TIP);
        l.hide();
        st.flow.vlv_lines.push_back(&l);
    }
}

// The magnet's dashed line lies above the expected-move lines (4 against 3) and its band just
// above their band (-6 against -7), so the magnet stays readable where both fall on the same
// prices. Neither the G key nor set_focus touches these items.
void Suite::build_magnet_overlay(Glowmap& win, Built& b) {
    PanelState& st = b.st;
    plotkit::Plot& p = *win.frame.p;
    st.magnet.magnet_ln = &hline(p, plotkit::pen(palette::MAGNET, 2, Qt::DashLine));
    st.magnet.magnet_ln->set_label(
        line_label("", 0.55, palette::MAGNET, plotkit::with_alpha(palette::MAGNET_LABEL_BG, 220)));
    st.magnet.magnet_ln->set_z(4);
    st.magnet.magnet_ln->set_tooltip(MAGNET_TIP);
    st.magnet.magnet_ln->hide();
    st.magnet.magnet_band_it = &p.add_region(plotkit::Orientation::Horizontal);
    st.magnet.magnet_band_it->set_brush(QBrush(plotkit::with_alpha(palette::MAGNET, 14)));
    st.magnet.magnet_band_it->set_pen(QPen(QColor(Qt::transparent)));
    st.magnet.magnet_band_it->set_z(-6);
    st.magnet.magnet_band_it->hide();
}

// Makes the dealer-flow column's root widget and layout and the ladder's plot with its items. It
// has to run before build_mode_buttons, which adds to the layout, and before the hover proxy,
// which binds to the plot grid.
void Suite::build_ladder_plot(Built& b) {
    const TipTable& TIP = frame_.TIP;
    PanelState& st = b.st;
    {
        // Has no parent until it is docked; up to then the destructor of Built is what frees it.
        b.w = new QWidget();
        b.w->setStyleSheet(QString("background:%1;").arg(palette::PANEL_BG));
        b.w->setMinimumWidth(312);
        b.lay = new QVBoxLayout(b.w);
        b.lay->setContentsMargins(8, 6, 8, 8);
        b.lay->setSpacing(4);

        auto* pw = new plotkit::PlotGrid();
        pw->set_background(plotkit::color(palette::BG));
        plotkit::Plot& pi = pw->add_plot(0, 0);
        pi.bottom().set_labels(std::make_shared<MoneyAxis>());
        pi.set_tooltip(TIP.q("ladder"));
        pw->setToolTipDuration(60000);
        pi.set_grid(true, false, 0.13);
        pi.bottom().set_label("dealer gamma $ / 1% move", plotkit::color(palette::DIM));
        const QFont tick_font(DESKKIT_MONO, 9);
        for (plotkit::Axis* a : {&pi.left(), &pi.bottom()}) {
            a->set_tick_font(tick_font);
            a->set_tick_label_color(plotkit::color(palette::TITLE));
            a->set_pen(plotkit::pen(palette::GRID));
        }
        pi.left().set_width(64);
        pw->setMinimumHeight(170);
        pw->setMaximumHeight(320);

        // Makes one bar series with a placeholder in it. Without a z the series keeps the plot's
        // default; the 0DTE and tide series pass 3 and 4, so they are drawn over the wider bars at
        // the same strike.
        auto bars = [&](QColor fill, std::optional<double> z) {
            auto& it = pi.add_bars();
            it.set_brush(QBrush(fill));
            it.set_horizontal({0.0}, {0.0}, {0.0}, {1.0});  // the empty placeholder bar
            if (z) it.set_z(*z);
            return &it;
        };
        // The tips in modes() describe the bars by these colours: red, green and gold for GEX,
        // blue and orange for VANNA. A changed fill needs its tip changed too.
        st.flow.bars_call = bars(plotkit::with_alpha(palette::RED, 185), std::nullopt);
        st.flow.bars_put = bars(plotkit::with_alpha(palette::GRN, 185), std::nullopt);
        st.flow.bars_0dte = bars(plotkit::with_alpha(palette::YEL, 185), 3);
        st.flow.bars_tide = bars(plotkit::with_alpha(palette::CYN, 200), 4);
        st.flow.vbars_pos = bars(plotkit::with_alpha(palette::VANNA_POS, 190), std::nullopt);
        st.flow.vbars_neg = bars(plotkit::with_alpha(palette::VANNA_NEG, 190), std::nullopt);
        st.flow.smile_curve = &pi.add_curve();
        st.flow.smile_curve->set_pen(plotkit::pen(palette::CYN, 1.6));
        st.flow.smile_curve->set_symbol(plotkit::Symbol::Circle, 4, plotkit::brush(palette::CYN));
        // Marks the divide between positive bars on the right and negative ones on the left. It
        // never moves, so no pointer to it is kept.
        auto& zero = pi.add_line(plotkit::Orientation::Vertical);
        zero.set_pos(0.0);
        zero.set_pen(plotkit::pen(palette::TRACK, 1));

        // The five level lines from here on start hidden because they have no price yet; shown
        // now, they would sit at a meaningless position and could stretch the axis.
        st.flow.spot_ln = &hline(pi, plotkit::pen(palette::CYN, 1.7));
        st.flow.spot_ln->set_label(
            line_label("spot", 0.6, palette::CYN, plotkit::with_alpha(palette::SPOT_LABEL_BG, 200)));
        st.flow.spot_ln->hide();
        st.flow.flip_ln = &hline(pi, plotkit::pen(palette::AMB, 1.4, Qt::DashLine));
        st.flow.flip_ln->set_label(
            line_label("flip", 0.92, palette::AMB, plotkit::with_alpha(palette::FLIP_LABEL_BG, 200)));
        st.flow.flip_ln->hide();
        st.flow.hvl_ln = &hline(pi, plotkit::pen(palette::HVL, 1.4));
        st.flow.hvl_ln->set_label(
            line_label("HVL", 0.76, palette::HVL, plotkit::with_alpha(palette::HVL_LABEL_BG, 200)));
        st.flow.hvl_ln->hide();
        st.flow.vcw_ln = &hline(pi, plotkit::pen(palette::RED, 1.0, Qt::DotLine));
        st.flow.vcw_ln->hide();
        st.flow.vpw_ln = &hline(pi, plotkit::pen(palette::GRN, 1.0, Qt::DotLine));
        st.flow.vpw_ln->hide();

        // The hover items are members of the suite, not of the panel state, because only
        // _ladder_hover uses them. Their z of 30 and 29 keeps them above every other ladder item,
        // the highest of which is at 4.
        hover_lbl_ = &pi.add_text();
        hover_lbl_->set_color(plotkit::color(palette::TEXT_FG));
        hover_lbl_->set_anchor(0.0, 1.0);
        hover_lbl_->set_fill(QBrush(plotkit::with_alpha(palette::HOVER_BG, 235)));
        hover_lbl_->set_z(30);
        hover_lbl_->hide();
        hover_ln_ = &hline(pi, plotkit::pen(palette::SUBTLE, 1, Qt::DotLine));
        hover_ln_->set_z(29);
        hover_ln_->hide();
        // Both follow the pointer: on the live overlay, a move repaints only them.
        hover_lbl_->set_live(true);
        hover_ln_->set_live(true);
        // Set after both hover items exist: _ladder_hover tests only this pointer before it uses
        // all three.
        pi_ = &pi;
        st.flow.pw = pw;
        // Gives the grid an owner, so it goes with the column if a later step fails. It is not put
        // in the layout here.
        pw->setParent(b.w);
    }
}

// Needs the layout from build_ladder_plot. The buttons are wired later, in install, because the
// click handler uses the panel state without a test and that state does not exist yet.
void Suite::build_mode_buttons(Built& b) {
    PanelState& st = b.st;
    {
        auto* row = new QHBoxLayout();
        row->setSpacing(3);
        for (const auto& m : modes()) {
            auto* btn = new QPushButton(m.mode);
            btn->setCheckable(true);
            btn->setToolTip(m.tip);
            btn->setToolTipDuration(60000);
            btn->setStyleSheet(mode_css());
            row->addWidget(btn);
            // Keeps the name beside the button, so _mode_click can find the chosen one by
            // comparing names.
            st.flow.lbtns.emplace_back(m.mode, btn);
        }
        row->addStretch(1);
        b.lay->addLayout(row);
        // setChecked emits no clicked signal, so this marks the button without drawing anything.
        st.flow.lbtns.front().second->setChecked(true);
    }
}

// Builds everything into a local Built and publishes the state in one step near the end. Until
// then a handler that finds no state returns without acting, and an exception that leaves a build
// step discards the half-filled state instead of exposing it.
void Suite::install(Glowmap& win, const gex_glowmap::PanelInstallArgs& args) {
    // First, so the fonts are in place before any widget or axis asks for one.
    map_consolas_once();
    Built b;
    PanelState& st = b.st;

    // 1. Settings.
    if (args.fmt_money) frame_.slots._fmt_money = args.fmt_money;
    // The money formatter keeps its present slot when none is passed; these four are overwritten
    // even by an empty value.
    frame_.slots._market_regime = args.market_regime;
    frame_.slots._news_risk = args.news_risk;
    frame_.slots._econ = args.econ;
    frame_.slots._ev = args.ev;

    // 2. Strip and read line.
    build_strip_column(win, b);
    plotkit::Plot& p = *win.frame.p;
    // 3-5. Expected-move lines and band, flag scatter, shelf and vanna lines, hidden.
    build_chart_overlays(win, b);
    // 6. The G key is the window's (toggle_levels).
    // 7. Self-test timer: a cheap poll, the self-test decides when a run is due.
    _selftest_timer = new QTimer(&win);
    QObject::connect(_selftest_timer, &QTimer::timeout, &win, [this, &win] { _st_tick(win); });
    // Every 30 seconds; _st_tick ignores a tick that finds no panel state.
    _selftest_timer->start(30000);
    // 8. Magnet line and band, hidden.
    build_magnet_overlay(win, b);
    // 9. The dealer-flow column and the ladder plot.
    build_ladder_plot(b);
    // 10. Hover readout at 45 deliveries a second.
    _ladder_hover_proxy = std::make_unique<plotkit::MouseProxy>(*st.flow.pw, 45.0, [this, &win](QPointF pos) {
        // The proxy is bound to the plot grid itself, so moving the state in step 16, which only
        // copies the pointer to the grid, leaves it working.
        guarded("_ladder_hover", [&] { _ladder_hover(win, pos); });
    });
    // 11. Mode buttons, GEX checked.
    build_mode_buttons(b);
    // 12, 13. The DEALER FLOW and SCENARIO docks.
    build_docks(win, b);
    // 14. Flow pane and session markers.
    build_flow_pane(win, b);
    // 15. Dock-width watchdog.
    start_dock_watch(win);

    // 16. The panel state, in one assignment.
    tl_ = std::make_shared<PanelState>(std::move(b.st));
    // From here tl_of finds the state from the window alone. It must come before step 19, since
    // dock_context takes the frame, the environment and the sim_stats hook from the attached
    // suite.
    attach(win, *this);
    // The local state has been moved from, so everything below has to go through this reference
    // and no longer through st.
    PanelState& tl = *tl_;
    // 17. Mode-button wiring.
    for (const auto& [mode, btn] : tl.flow.lbtns) {
        // The handler needs its own copy: it outlives this loop, and the name in the list lives
        // only as long as the state does.
        const std::string m = mode;
        QObject::connect(btn, &QPushButton::clicked, &win,
                         [this, &win, m](bool) { guarded("_mode_click", [&] { _mode_click(win, m); }); });
    }
    // 18. Block-level lines, hidden.
    for (int i = 0; i < 5; ++i) {
        // Made after the state is published, so these lines are added to the live state directly.
        // They start without price or label text, like the shelf lines.
        auto& l = hline(p, plotkit::pen(palette::READ_FG, 1.0, Qt::DotLine));
        l.set_label(line_label("", 0.015, palette::READ_FG, plotkit::with_alpha(palette::PANEL_BG, 190)));
        l.set_z(4);
        l.set_tooltip(BLOCK_TIP);
        l.hide();
        tl_->scenario.block_lines.push_back(&l);
    }
    // 19. One scorecard refresh.
    if (hooks_._update_score) hooks_._update_score(dock_context(win), *tl_);
}

// Hiding takes effect at once, showing does not. The first press turns the flag off and hides the
// shelf and vanna lines; the next press only turns it on again, and showing them is left to the
// code that places them at their prices.
void Suite::_toggle_glv(Glowmap& /*win*/) {
    if (!tl_) return;
    PanelState& tl = *tl_;
    tl.flow.glv_on = !tl.flow.glv_on;
    if (!tl.flow.glv_on) {
        for (auto* l : tl.flow.glv_lines) l->hide();
        for (auto* l : tl.flow.vlv_lines) l->hide();
    }
}

// Collects pointers whether or not the lines are visible, so a caller has to check that itself.
// With the pools install makes, the list holds 1 + 2 + 4 + 2 + 5 = 14 entries: mirror, vanna,
// shelf, expected move and blocks. The magnet line and the session markers are not in it.
std::vector<plotkit::InfiniteLine*> Suite::price_lines() const {
    if (!tl_) return {};
    const PanelState& tl = *tl_;
    std::vector<plotkit::InfiniteLine*> out{tl.magnet.mirror_ln};
    out.insert(out.end(), tl.flow.vlv_lines.begin(), tl.flow.vlv_lines.end());
    out.insert(out.end(), tl.flow.glv_lines.begin(), tl.flow.glv_lines.end());
    out.insert(out.end(), {tl.strip.em_hi, tl.strip.em_lo});
    out.insert(out.end(), tl.scenario.block_lines.begin(), tl.scenario.block_lines.end());
    return out;
}

void Suite::toggle_levels(Glowmap& win) {
    guarded("_toggle_glv", [&] { _toggle_glv(win); });
}

// Works unevenly on purpose of its two loops: entering focus hides the shelf and vanna lines, but
// leaving it does not show them again. The expected-move band and the flags follow the switch both
// ways. The G key's flag and the expected-move lines stay as they are.
void Suite::set_focus(Glowmap& /*win*/, bool on) {
    if (!tl_) return;
    const PanelState& tl = *tl_;
    if (on) {
        std::vector<plotkit::Item*> batch(tl.flow.glv_lines.begin(), tl.flow.glv_lines.end());
        batch.insert(batch.end(), tl.flow.vlv_lines.begin(), tl.flow.vlv_lines.end());
        for (auto* item : batch)
            quietly([&] {
                // Each item has its own guard, so one that fails does not keep the rest from being
                // hidden.
                if (item) item->hide();
            });
    }
    for (plotkit::Item* item : std::initializer_list<plotkit::Item*>{tl.strip.em_region, tl.alerts.flags})
        quietly([&] {
            if (item) item->set_visible(!on);
        });
}

// Builds a fresh context on each tick, so the self-test sees the window's current view and not the
// one from installation.
void Suite::_st_tick(Glowmap& win) {
    quietly([&] {
        if (!tl_) return;
        if (hooks_._self_test) hooks_._self_test(dock_context(win), tl_->alerts);
    });
}

// Stores the mode before it redraws, since the ladder and the hover readout both go by the stored
// value. It draws at once from the current view and does not wait for the next gamma frame.
void Suite::_mode_click(Glowmap& win, const std::string& mode) {
    PanelState& tl = *tl_;
    tl.flow.ladder_mode = mode;
    // Sets every button, the clicked one included: Qt has already flipped that one, so a click on
    // the active mode would otherwise leave no button checked.
    for (const auto& [name, btn] : tl.flow.lbtns) btn->setChecked(name == mode);
    if (hooks_._draw_ladder) hooks_._draw_ladder(dock_context(win), tl.flow);
}

// Turns the pointer's height on the ladder into a row and shows its text beside the pointer. The
// items are reused on each move, so every path has to end with both shown or both hidden.
void Suite::_ladder_hover(Glowmap& win, QPointF pos) {
    if (!tl_ || !pi_) return;
    // Outside the plot a mapped position would still give a price, so the readout is hidden before
    // any mapping.
    if (!pi_->scene_rect().contains(pos)) {
        hover_lbl_->hide();
        hover_ln_->hide();
        return;
    }
    const QPointF v = pi_->map_to_data(pos);
    const PanelState& tl = *tl_;
    std::optional<HoverRow> row;
    try {
        // The height alone selects the row, and the mode decides what its text says. A failure
        // counts as no row and so clears the readout instead of leaving an old one standing.
        row = hover_row(win.gamma.ladder_data, tl.flow.ladder_mode, v.y(), frame_.slots._fmt_money);
    } catch (...) {
        row.reset();
    }
    if (row) {
        hover_lbl_->set_text(qs(row->text));
        // The label follows the pointer sideways but takes its height from the row: with the
        // pointer at 20004 and a row priced 20000, label and line both sit at 20000.
        hover_lbl_->set_pos(v.x(), row->price);
        hover_ln_->set_pos(row->price);
        hover_lbl_->show();
        hover_ln_->show();
    } else {
        hover_lbl_->hide();
        hover_ln_->hide();
    }
}

}  // namespace tarsel_panels
