// The window's companions: footer, tape list and dock, lab database, panel suite, integrity
// scorer and hedging-pressure engine, the GUI beat, and the data worker with its seven signals.
#include <QApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "desk1/events.h"
#include "desk1/bias.h"
#include "desk1/chart/order_flow.h"
#include "desk1/instance.h"
#include "desk1/module.h"
#include "desk1/money.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"
#include "desk1/worker/worker.h"
#include "deskkit/fonts.h"
#include "deskkit/style.h"
#include "engines/input_audit/input_audit.h"
#include "engines/tide_flow/tide_flow.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/gex_store/store_writer.h"
#include "registry/tarsel_instruments.h"

namespace gex_glowmap {

GlowmapSeams default_seams() {
    const Settings& s = settings();
    GlowmapSeams seams;
    seams.data_dir = s.DIR;
    seams.code = tarsel_instruments::CODE();
    seams.tick = tarsel_instruments::I().tick;
    seams.source = s.SOURCE;
    seams.sim = s.SIM;
    seams.show_liq = s.SHOW_LIQ;
    seams.liq_view_band = s.LIQ_VIEW_BAND;
    seams.dom_bands = s.DOM_BANDS;
    seams.px = [](std::optional<double> v, bool bold) { return tarsel_instruments::px(v, bold); };
    seams.book_age = [] { return bridge_feed::book_age(); };
    seams.book_depth = [] { return bridge_feed::book_depth(); };
    seams.recent_prints = [](double s) { return bridge_feed::recent_prints(s); };
    seams.feed_age = [] { return bridge_feed::feed_age(); };
    seams.consume = [](double lo, double hi) { bridge_feed::consume(lo, hi); };
    seams.analytics_bridge = BridgeReads::of(bridge_feed::client());
    seams.make_db = [] { return std::make_unique<gex_store::GexStore>(); };
    seams.take_ledger = [] { return take_process_ledger(); };
    seams.make_integ = [] {
        return std::make_unique<input_audit::InputAudit>([](const std::string& line) { _ev(line); });
    };
    seams.make_tide = [] { return std::make_unique<tide_flow::TideFlow>(); };
    seams.make_worker = [] { return new Worker(); };
    seams.panels = PanelSuites::get();
    seams.ev = [](const std::string& msg) { _ev(msg); };
    return seams;
}

void Glowmap::build_footer() {
    tape.banner = &frame.glw->add_label(2, 0);
    tape.banner->set_alignment(Qt::AlignLeft | Qt::AlignVCenter);
    tape.banner->set_wrap(true);
    tape.banner->set_html(
        QString("<span style='color:%1;font-size:10pt;'>starting\xE2\x80\xA6 fetching gamma + candles</span>")
            .arg(palette::TITLE));
    tape.banner_timer = new QTimer(this);
    tape.banner_timer->setSingleShot(true);
    QObject::connect(tape.banner_timer, &QTimer::timeout, this, [this] {
        guarded("_banner", [&] {
            tape.banner_at = seams_.clock->monotonic();
            _banner(tape.banner_px);
        });
    });
    tape.banner->set_tooltip(
        "FOOTER \xE2\x80\x94 last price \xC2\xB7 live bid \xC3\x97 ask with resting size \xC2\xB7\n"
        "the gamma-regime verdict \xC2\xB7 the feed clock (Quantower time).\n"
        "If the clock stalls or the ask shows '\xE2\x80\x94', the feed is degraded\n"
        "and suspicious prints are being refused as phantoms.");
}

namespace {

// Every tape row is laid out at one width, the longest print row's, so no sample row decides
// how wide the others may be drawn.
struct TapeRowDelegate : QStyledItemDelegate {
    TapeRowDelegate(int width, QObject* parent) : QStyledItemDelegate(parent), width_(width) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setWidth(width_);
        return s;
    }
    int width_;
};

// The longest print row: a four-digit burst of many prints at a five-digit price, in bold.
int tape_row_width(const QListWidget& log) {
    TapeGroup g;
    g.price = 99999.99;
    g.size = 9999;
    g.side = -1;
    g.count = 99;
    QFont bold = log.font();
    bold.setBold(true);
    // The item's text margins on both sides, as the list's style draws them.
    const int margin = 2 * (log.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &log) + 1);
    return QFontMetrics(bold).horizontalAdvance(QString::fromStdString(tape_row_text(g))) + margin + 2;
}

}  // namespace

void Glowmap::build_tape() {
    tape.log = new QListWidget();
    // Rows are one line each: a new print at the top then lays out no other row.
    tape.log->setUniformItemSizes(true);
    tape.log->setStyleSheet(
        QString("QListWidget{background:%1;color:%2;font-family:" DESKKIT_MONO ";font-size:12px;border:none;outline:none;}")
            .arg(palette::PANEL_BG, palette::FG));
    tape.log->ensurePolished();
    // The tape is as wide as its longest print row and never scrolls sideways; its scroll bar is
    // always there, so the first screenful of rows does not narrow it.
    const int row_w = tape_row_width(*tape.log);
    tape.log->setItemDelegate(new TapeRowDelegate(row_w, tape.log));
    tape.log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tape.log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int tape_w = std::max(225, row_w + tape.log->verticalScrollBar()->sizeHint().width() +
                                         2 * tape.log->frameWidth());
    tape.log->setMinimumWidth(tape_w);
    tape.log->setToolTip(
        "ORDER FLOW TAPE \xE2\x80\x94 every futures print, live.\n"
        "\n"
        "Columns: time \xC2\xB7 side \xC2\xB7 contracts \xC2\xB7 price.\n"
        "GREEN BUY = aggressor lifted the ask (urgent buying).\n"
        "RED SELL = aggressor hit the bid (urgent selling).\n"
        "Bigger size prints brighter. AMBER rows = desk alerts (sweeps,\n"
        "absorption, wall touches, divergences) \xE2\x80\x94 each has its own sound.\n"
        "\n"
        "How to read it: a one-way burst of size = a SWEEP (urgency);\n"
        "heavy size hitting a price that refuses to move = ABSORPTION\n"
        "(someone is standing there \xE2\x80\x94 reversal fuel).");
    tape.log->setToolTipDuration(60000);
    auto* dock = new QDockWidget("  ORDER FLOW  (vol tape)", this);
    dock->setWidget(tape.log);
    dock->setStyleSheet(deskkit::DOCK_CSS);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    resizeDocks({dock}, {std::max(235, tape_w)}, Qt::Horizontal);
}

void Glowmap::open_ledger() {
    // Guard A: the lab database is opened and written on its own thread, so a database another
    // writer holds never stalls the window; its state reaches the status line.
    try {
        QPointer<Glowmap> self(this);
        gex_store::WriterOptions options;
        options.pending = seams_.data_dir / data_files::GEX_LAB_PENDING_JSON;
        // The status line's notice is soon replaced: an unusable database is also told where it
        // lasts, as are a pending file set aside and pending rows the ledger refused.
        options.unusable = [ev = seams_.ev](const std::string& line) {
            std::fprintf(stderr, "gex_glowmap: %s\n", line.c_str());
            if (ev) ev(line);
        };
        options.tell = options.unusable;
        db = std::make_unique<gex_store::StoreWriter>(
            seams_.make_db,
            [self](const std::string& text) {
                if (text.empty()) return;
                QMetaObject::invokeMethod(
                    qApp, [self, text] { if (self) self->on_status(text); }, Qt::QueuedConnection);
            },
            options);
    } catch (...) {
        db.reset();
    }
}

// A flock tried without waiting costs microseconds, so the GUI thread asks itself.
void Glowmap::retry_ledger() {
    if (!seams_.take_ledger()) return;
    ledger.waiting = false;
    ledger.retry->stop();
    open_ledger();
    std::fprintf(stderr, "gex_glowmap: %s\n", NOW_THE_WRITER);
    if (seams_.ev) seams_.ev(NOW_THE_WRITER);
}

void Glowmap::attach_companions() {
    analytics._last_log_t = 0.0;
    if (seams_.make_db) {
        bool held = true;
        try {
            held = !seams_.take_ledger || seams_.take_ledger();
        } catch (...) {
            held = false;
        }
        if (held) {
            open_ledger();
        } else {
            // Another desk 1 writes here: this one opens no ledger (its rows would be the other's
            // twice) until that desk lets go.
            ledger.waiting = true;
            ledger.retry = new QTimer(this);
            ledger.retry->setInterval(static_cast<int>(std::max(0.01, seams_.ledger_retry_s) * 1000.0));
            QObject::connect(ledger.retry, &QTimer::timeout, this, [this] { guarded("ledger_retry", [&] { retry_ledger(); }); });
            ledger.retry->start();
        }
    }
    // Guard B: the panel suite; its failure is the only one reported.
    try {
        if (!seams_.panels) throw std::runtime_error("no panel suite is registered");
        panels_ = seams_.panels();
        if (!panels_) throw std::runtime_error("the panel suite could not be created");
        PanelInstallArgs args;
        args.fmt_money = [](double x) { return fmt_money(x); };
        args.market_regime = [](std::optional<double> trend, std::optional<double> vrp) {
            return market_regime(trend, vrp);
        };
        args.news_risk = [] { return news_risk(); };
        args.econ = process_module().econ;
        args.ev = seams_.ev;
        panels_->install(*this, args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gex_glowmap: panel suite not installed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "gex_glowmap: panel suite not installed\n");
    }
    // Guard C: both engines or neither.
    try {
        if (!seams_.make_integ || !seams_.make_tide) throw std::runtime_error("no engines");
        integ = seams_.make_integ();
        tide = seams_.make_tide();
        if (!integ || !tide) throw std::runtime_error("no engines");
    } catch (...) {
        integ.reset();
        tide.reset();
    }
    analytics._integ_chips.clear();
    _integ_beat = new QTimer(this);
    _integ_beat->setInterval(1000);
    QObject::connect(_integ_beat, &QTimer::timeout, this, [this] {
        guarded("gui_beat", [&] {
            if (integ) integ->gui_beat();
        });
        guarded("_feed_beat", [&] { _feed_beat(); });
    });
    _integ_beat->start();
}

void Glowmap::start_worker() {
    if (!seams_.make_worker) return;  // tests drive the slots themselves
    worker = seams_.make_worker();
    if (!worker) throw std::runtime_error("the data worker could not be created");
    connect_worker(*worker);
    worker->start();
}

void Glowmap::connect_worker(Worker& w) {
    Worker* worker = &w;
    // Automatic connections: every signal comes from another thread, so each slot runs queued
    // on the GUI thread and owns its payload.
    QObject::connect(worker, &Worker::gammaReady, this, [this](GammaFrame f) {
        guarded("on_gamma", [&] { on_gamma(std::make_shared<const GammaFrame>(std::move(f))); });
    });
    QObject::connect(worker, &Worker::candlesReady, this, [this](BarArray b) {
        guarded("on_candles", [&] { on_candles(std::make_shared<const BarArray>(std::move(b))); });
    });
    QObject::connect(worker, &Worker::refsReady, this, [this](SessionRefs r) {
        guarded("on_refs", [&] { on_refs(std::make_shared<const SessionRefs>(std::move(r))); });
    });
    QObject::connect(worker, &Worker::priceTick, this,
                     [this](double px, double t) { guarded("on_tick", [&] { on_tick(px, t); }); });
    QObject::connect(worker, &Worker::priceLive, this,
                     [this](double px, double t) { guarded("on_price_live", [&] { on_price_live(px, t); }); });
    QObject::connect(worker, &Worker::domReady, this, [this](bridge_feed::BookSide b, bridge_feed::BookSide a, bool crossed) {
        guarded("on_dom", [&] { on_dom(std::move(b), std::move(a), crossed); });
    });
    QObject::connect(worker, &Worker::status, this,
                     [this](const QString& msg) { guarded("on_status", [&] { on_status(msg.toStdString()); }); });
}

}  // namespace gex_glowmap
