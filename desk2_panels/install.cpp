/*
 * Assembles the whole panel window: global font and plot options first, then the central column of
 * frame and plots, the docks around it, and the guide on top. FlowPanelState is the shared hub:
 * each builder's handles are stored in it, and the callbacks reach back into it. The order
 * matters, since later steps use the docks, labels and plots that earlier ones made.
 */
#include <QVBoxLayout>

#include "deskkit/fonts.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/suite.h"
#include "plotkit/style.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

namespace {

// A user's own pan or zoom pauses an armed follow; the program's ranges never reach here.
void _manual(FlowPanelState& t2) {
    // When follow is already off, further drags do nothing here.
    if (t2.follow) set_follow(t2, false);
}

void name_widgets(FlowPanelState& t2) {
    if (!t2.rec) return;
    auto& w = t2.rec->widgets;
    // Cleared first, so no name from an earlier install keeps pointing at an old widget.
    w.clear();
    w["strip"] = t2.frame.strip;
    w["read"] = t2.frame.read;
    w["follow_btn"] = t2.frame.follow_btn;
    w["dock_micro"] = t2.micro.dock_micro;
    const MicroRows& m = t2.micro;
    for (auto [k, l] : {std::pair{"r_lam", m.r_lam}, {"r_spread", m.r_spread}, {"r_micro", m.r_micro},
                        {"r_vpin", m.r_vpin}, {"r_hawkes", m.r_hawkes}, {"r_ofi", m.r_ofi}, {"r_book", m.r_book},
                        {"r_sweep", m.r_sweep}})
        w[k] = l;
    w["bar_line_lbl"] = t2.barrier.bar_line_lbl;
    const LastNRows& p = t2.lastn;
    for (auto [k, l] : {std::pair{"play_cell", p.play_cell}, {"play_plain", p.play_plain}, {"play_30", p.play_30},
                        {"play_60", p.play_60}})
        w[k] = l;
    const ForecastRows& f = t2.forecast;
    for (auto [k, l] : {std::pair{"r_eod", f.r_eod}, {"r_letf", f.r_letf}, {"r_cta", f.r_cta},
                        {"r_volctl", f.r_volctl}, {"r_fixed", f.r_fixed}, {"r_heat", f.r_heat}, {"r_svb", f.r_svb},
                        {"r_har", f.r_har}})
        w[k] = l;
    w["guide"] = t2.guide.guide;
    w["guide_close"] = t2.guide.guide_close;
}

}  // namespace

void install(QMainWindow& win, FlowPanelState& t2) {
    deskkit::pin_console_font();
    plotkit::Options opt;
    opt.antialias = true;
    opt.background = plotkit::color(BG);
    opt.foreground = plotkit::color(FG);
    plotkit::set_options(opt);

    // These three pointers come from the caller and are put back after the reset below, which
    // would otherwise wipe them.
    tarsel2::T2Record* rec = t2.rec;
    const common::Clock* clock = t2.clock;
    const tarsel_instruments::Registry* registry = t2.registry;
    t2 = FlowPanelState{};
    t2.win = &win;
    t2.rec = rec;
    t2.clock = clock;
    t2.registry = registry;

    auto* container = new QWidget();
    container->setStyleSheet(_only("QWidget", QString("background:") + BG + ";"));
    auto* v = new QVBoxLayout(container);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // These callbacks hold t2 by reference, as the plot and guide ones do by pointer or reference,
    // so t2 must stay at its address and outlive the widgets.
    t2.frame = build_frame(
        *v, [&t2](bool on) { set_follow(t2, on); }, [&t2] { toggle_guide(t2, std::nullopt); });
    // Only the flags are set at this point, because the plots do not exist yet; the set_follow
    // call further down runs once they do.
    t2.follow = true;
    if (t2.rec) t2.rec->follow = true;

    const QString code = QString::fromStdString(t2.market().CODE);
    t2.plots = build_plots(*v, code);
    win.setCentralWidget(container);
    FlowPanelState* s = &t2;
    for (plotkit::Plot* p : {t2.plots.p0, t2.plots.p1, t2.plots.p2})
        p->on_range_changed([s](const plotkit::RangeChange& c) {
            // Following moves the ranges too; without this test the program's own range changes
            // would switch follow off.
            if (c.by_user()) _manual(*s);
        });
    set_follow(t2, true);

    t2.micro = build_micro(win);
    t2.barrier = build_barrier(win);
    t2.lastn = build_lastn(win);
    t2.trust = build_trust(win);
    // Each split puts the second dock below the first, giving barrier, lastn and trust from top to
    // bottom. The first dock of a split must already be in the window, so the calls go down the
    // column.
    win.splitDockWidget(t2.barrier.dock, t2.lastn.dock, Qt::Vertical);
    win.splitDockWidget(t2.lastn.dock, t2.trust.dock, Qt::Vertical);
    t2.forecast = build_forecast(win);
    reserve_meters(t2.micro);
    reserve_board(t2.barrier);
    fit_side_docks(win, t2.micro.dock_micro, {t2.barrier.dock, t2.lastn.dock, t2.trust.dock});

    // Passes false rather than nullopt, so closing can never reopen a guide that is already
    // hidden.
    t2.guide = build_guide(win, [&t2] { toggle_guide(t2, false); });
    t2.state = FlowDeskState{};
    // Needs the read label from build_frame; with a null one it throws, and no guard catches that
    // here.
    reserve_read(t2.frame);
    win.setWindowTitle("TARSEL 2 — FLOW DESK · " + code + " microstructure · flow · vol");
    // Comes last because it stores the widget pointers as they are now; a panel built afterwards
    // would be recorded with its earlier, empty handles.
    name_widgets(t2);
}

}  // namespace tarsel2_panels
