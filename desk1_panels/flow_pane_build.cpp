// The flow pane under the chart (CVD on the left axis, the dealer-pressure line on the right axis)
// and the session markers on the price plot.
#include <QFont>

#include "desk1/time_axis.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1_panels/built.h"
#include "deskkit/fonts.h"

namespace tarsel_panels {

using gex_glowmap::quietly;

void Suite::build_flow_pane(Glowmap& win, Built& b) {
    PanelState& st = b.st;
    auto step = [&](int n) {
        if (flow_pane_probe) flow_pane_probe(n);
    };
    // One guard: a failing step stops the build silently, what was built stays.
    try {
        plotkit::PlotGrid& glw = *win.frame.glw;
        // The footer moves out of row 2 before the flow plot takes it, so a failure keeps it.
        step(1);
        glw.move(*win.tape.banner, 3, 0);
        step(2);
        auto axis = std::make_shared<gex_glowmap::TimeAxis>();
        step(3);
        plotkit::Plot& fp = glw.add_plot(2, 0);
        st.flow.fp = &fp;
        fp.bottom().set_labels(axis);
        st.flow.fp_axis = axis;
        fp.link_x(*win.frame.p);
        fp.set_grid(false, true, 0.1);
        step(4);
        const QFont font(DESKKIT_MONO, 9);
        for (plotkit::Axis* a : {&fp.left(), &fp.bottom(), &fp.right()})
            quietly([&] {
                a->set_tick_label_color(plotkit::color(palette::TITLE));
                a->set_pen(plotkit::pen(palette::GRID));
                a->set_tick_font(font);
            });
        step(5);
        fp.left().set_width(72);
        fp.left().set_label("CVD", plotkit::color(palette::CYN));
        fp.set_max_height(170);
        fp.set_mouse_enabled(true, false);
        step(6);
        auto& zero = fp.add_line(plotkit::Orientation::Horizontal);
        zero.set_pos(0.0);
        zero.set_pen(plotkit::pen(palette::TRACK, 1));
        st.flow.cvd_curve = &fp.add_curve();
        st.flow.cvd_curve->set_pen(plotkit::pen(palette::CYN, 1.5));
        fp.set_tooltip(
            "CVD (cyan, left axis) — cumulative buy-minus-sell volume: who is\n"
            "actually winning the tape. Divergence vs price = exhaustion (the\n"
            "star flags on the chart point here).\n"
            "\n"
            "DEALER PRESSURE (gold, right axis) — TIDE-style forced hedging\n"
            "from option trades: above zero = dealers forced to BUY.");
        step(7);
        fp.right().set_visible(true);
        fp.right().set_tick_label_color(plotkit::color(palette::YEL));
        fp.right().set_label("Δpressure", plotkit::color(palette::YEL));
        step(8);
        // The right axis has its own y range over the same data area: nothing to keep in sync.
        st.flow.hv = &fp.right();
        step(9);
        st.flow.tide_curve = &fp.add_curve(plotkit::YAxis::Right);
        st.flow.tide_curve->set_pen(plotkit::pen(palette::YEL, 1.2));
        step(10);
        glw.set_row_stretch(0, 5);
        glw.set_row_stretch(1, 1);
        glw.set_row_stretch(2, 1);
        step(11);
        if (!win.frame.pv) throw std::runtime_error("no volume plot");
        win.frame.pv->bottom().set_tick_labels_visible(false);
        step(12);
        plotkit::Plot& p = *win.frame.p;
        auto& region = p.add_region(plotkit::Orientation::Vertical);
        region.set_brush(QBrush(plotkit::with_alpha(palette::WHITE, 6)));
        region.set_pen(QPen(QColor(Qt::transparent)));
        region.set_z(-9);
        region.hide();
        st.flow.sess_region = &region;
        step(13);
        const QPen dash = plotkit::pen(palette::SESSION_DASH, 1, Qt::DashLine);
        for (const char* text : {"RTH open", "cash close"}) {
            auto& l = p.add_line(plotkit::Orientation::Vertical);
            l.set_pen(dash);
            l.set_label(line_label(text, 0.04, palette::DIM, plotkit::with_alpha(palette::PANEL_BG, 160)));
            l.set_z(-8);
            l.hide();
            (st.flow.sess_open_ln ? st.flow.sess_close_ln : st.flow.sess_open_ln) = &l;
        }
    } catch (...) {
    }
}

}  // namespace tarsel_panels
