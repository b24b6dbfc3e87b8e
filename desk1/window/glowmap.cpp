// The window's construction in its fixed order, its frame and chart layers, and its close.
#include "desk1/window/glowmap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desk1/candles.h"
#include "desk1/events.h"
#include "desk1/money.h"
#include "desk1/palette.h"
#include "desk1/time_axis.h"
#include "desk1/window/book_view.h"
#include "deskkit/fonts.h"
#include "desk1/window/gamma_view.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"
#include "desk1/window/trader_view.h"
#include "desk1/worker/worker.h"
#include "engines/input_audit/input_audit.h"
#include "engines/tide_flow/tide_flow.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"

namespace gex_glowmap {

namespace {

QFont tick_font() { return QFont(DESKKIT_MONO, 11); }

void style_axis(plotkit::Axis& a) {
    a.set_tick_label_color(QColor(palette::FG));
    a.set_pen(QPen(QColor(palette::GRID)));
    a.set_tick_font(tick_font());
}

}  // namespace

std::string window_title(const std::string& sim, const std::string& code) {
    std::string t = "TARSEL";
    if (!sim.empty()) t += "  [SIM " + sim + "]";
    return t + " \xE2\x80\x94 " + code + " \xC2\xB7 gamma \xC2\xB7 liquidity \xC2\xB7 the desk brain";
}

Glowmap::Glowmap(GlowmapSeams seams) : QMainWindow(nullptr), seams_(std::move(seams)) {
    SHOW_LIQ = seams_.show_liq;
    deskkit::pin_fonts();
    build_frame();                  // steps 1-7
    build_layers();                 // steps 8-13
    build_overlays();               // steps 14-18
    build_crosshair();              // step 19
    build_footer();                 // step 20
    // Step 21: the chart state starts empty (GammaState, CandleState).
    // Step 22: the key R resets the view (the key table).
    build_tape();                   // step 23
    attach_companions();            // steps 24-28
    build_session_lines();          // step 29
    // Step 30: focus mode off, no references (CandleState, AnalyticsState).
    start_worker();                 // step 31
    attach_trader_view(*this);
}

Glowmap::~Glowmap() { detach_trader_view(*this); }

void Glowmap::build_frame() {
    setWindowTitle(qs(window_title(seams_.sim, seams_.code)));
    resize(1240, 780);
    setStyleSheet(QString("background:%1;").arg(palette::BG));
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
    plotkit::set_options({true, QColor(palette::BG), QColor(palette::FG)});

    frame.glw = new plotkit::PlotGrid(this);
    setCentralWidget(frame.glw);

    plotkit::Plot& p = frame.glw->add_plot(0, 0);
    frame.p = &p;
    p.set_grid(true, true, 0.15);
    p.left().set_label(qs(seams_.code + " price"), QColor(palette::FG));
    p.left().set_width(72);
    p.bottom().set_tick_labels_visible(false);
    style_axis(p.left());
    style_axis(p.bottom());
    // A drag pans; the wheel zooms. There is no rubber-band zoom in the plotting layer.
    p.on_range_changed([this](const plotkit::RangeChange&) { guarded("_place_bg", [&] { _place_bg(); }); });
    frame._zoom_timer = new QTimer(this);
    frame._zoom_timer->setSingleShot(true);
    frame._zoom_timer->setInterval(120);
    QObject::connect(frame._zoom_timer, &QTimer::timeout, this,
                     [this] { guarded("_on_zoom_settle", [&] { _on_zoom_settle(); }); });
    p.on_range_changed([this](const plotkit::RangeChange&) { frame._zoom_timer->start(); });
    // The user's own pan or zoom keeps the view where it was put. Only this plot's x range is set
    // by the program, so a change through its x link is the user's pan or zoom on the volume or
    // flow plot below it.
    p.on_range_changed([this](const plotkit::RangeChange& c) {
        if (c.by_user() || c.cause == plotkit::RangeCause::Link) candles.follow = false;
    });

    frame._time_axis = std::make_shared<TimeAxis>();
    plotkit::Plot& pv = frame.glw->add_plot(1, 0);
    frame.pv = &pv;
    pv.bottom().set_labels(frame._time_axis);
    pv.link_x(p);
    pv.set_grid(false, true, 0.12);
    pv.left().set_label("vol", QColor(palette::TITLE));
    pv.left().set_width(72);
    style_axis(pv.left());
    style_axis(pv.bottom());
    pv.set_mouse_enabled(true, false);
    pv.set_tooltip(
        "VOLUME \xE2\x80\x94 contracts traded per bar.\n"
        "A move on RISING volume = real participation, respect it.\n"
        "A push on SHRINKING volume = running out of fuel \xE2\x80\x94 the moves\n"
        "the fade setups feed on. Spikes AT a level = a genuine fight;\n"
        "levels defended with volume are the ones worth trusting.");
    frame.vol_item = &pv.add_bars();
    frame.vol_item->set_vertical({0.0}, {0.0}, 40.0);
    frame.vol_item->set_brush(QColor(palette::VOL_BAR));
    frame.glw->set_row_stretch(0, 4);
    frame.glw->set_row_stretch(1, 1);
}

void Glowmap::build_layers() {
    plotkit::Plot& p = *frame.p;
    layers.img = &p.add_image();
    layers.img->set_lut(heat_table());
    layers.img->set_levels(0.0, 1.0);
    layers.img->set_opacity(bg_opacity());
    layers.img->set_z(-10);
    // Its rectangle follows the view, so letting it count in the automatic fit would widen the
    // range on every pass until candles set the view.
    layers.img->set_ignore_bounds(true);

    layers.candles = &p.add(std::make_unique<Candles>());
    layers.candles->set_z(0);

    layers.liq_img = &p.add_image();
    layers.liq_img->set_lut(liq_table());
    layers.liq_img->set_levels(0.0, 1.0);
    layers.liq_img->set_z(-5);
    // Its rectangle is the view too, and before the first heat it holds a blank 0..1 image:
    // the first view's automatic range must hold only what is drawn at a price.
    layers.liq_img->set_ignore_bounds(true);
    if (!SHOW_LIQ) layers.liq_img->hide();

    layers.liq_labels = add_book_labels(p);
    // No line or marker crosses a line's label text, whichever line was added last.
    p.set_line_label_z(LABEL_Z);
    // The history of the last three hours, so the heat shows again after a restart.
    book.liq_hist = book::restore_liq_hist(seams_.data_dir, seams_.clock->now(), book::liq_grid(seams_.tick));
    // The saving thread may outlive the window: the line goes out on the process's own clock.
    liq_saver_ = std::make_unique<book::LiqSaver>(
        seams_.data_dir, nullptr, [log = seams_.data_dir / data_files::DESK1_EVENTS_LOG](const std::string& line) {
            _ev(log, line, common::system_clock());
        });
}

double Glowmap::bg_opacity() const {
    if (gamma._bg_mode == std::optional<std::string>("ladder")) return SHOW_LIQ ? 0.7 : 0.95;
    return SHOW_LIQ ? 0.18 : 0.42;
}

void Glowmap::closeEvent(QCloseEvent* event) {
    // Appends what the periodic saves have not written yet, never over a newer periodic copy.
    quietly([&] {
        if (!book.liq_hist.empty()) liq_saver_->save_now(book.liq_hist.copy());
    });
    if (worker) {
        worker->stop();
        worker->wait(3000);
    }
    // The rows still queued get the close's drain; those it cannot write are kept for the next
    // start, or counted and told.
    quietly([&] {
        if (!db) return;
        if (const std::string said = db->close(); !said.empty()) {
            std::fprintf(stderr, "gex_glowmap: %s\n", said.c_str());
            if (seams_.ev) seams_.ev(said);
        }
    });
    event->accept();
}

bool worker_still_running(Glowmap& win) {
    return win.worker && (win.worker->isRunning() || win.worker->core().slow_running());
}

void release_worker(Glowmap& win) {
    delete win.worker;
    win.worker = nullptr;
}

}  // namespace gex_glowmap
