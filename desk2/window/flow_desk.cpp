#include "desk2/window/flow_desk.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QResizeEvent>

#include <cstdio>
#include <vector>

#include "common/events_log.h"
#include "platform/tarsel_web_export/tarsel_web_export.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2 {

DeskConfig DeskConfig::process(bool smoke) {
    DeskConfig c;
    c.settings = settings_from(common::system_env(), tarsel_instruments::registry(), smoke);
    c.db_path = tarsel2_db::DB_PATH();
    return c;
}

FlowDesk::FlowDesk() : FlowDesk(DeskConfig::process()) {}

FlowDesk::FlowDesk(DeskConfig config) : QMainWindow(nullptr) {
    // Under a selector, so the window's background never reaches a tooltip.
    setStyleSheet(QString("QMainWindow{background:") + BG + ";}");
    resize(1500, 950);
    // No suite registered: make throws and the desk does not start.
    suite_ = FlowSuiteRegistry::make();
    suite_->install(*this);
    auto db_options = tarsel2_db::writer_options(config.db_path);
    // A pending file set aside, pending rows the ledger refused and a ledger that cannot be used
    // (damaged, no database) are told where they last; the strip shows the last while it holds.
    db_options.tell = [log = config.settings.EVENTS_LOG](const std::string& line) {
        std::fprintf(stderr, "tarsel2: %s\n", line.c_str());
        common::append_event(log, line);
    };
    db_options.unusable = db_options.tell;
    db = std::make_unique<tarsel2_db::T2Writer>(config.db_path, tarsel2_db::T2Writer::Opener{},
                                                tarsel2_db::T2Writer::Notice{}, std::move(db_options));
    worker = std::make_unique<FlowWorker>(config.settings, *db, std::move(config.seams));
    FlowWorker* w = worker.get();
    connect(w, &FlowWorker::seriesReady, this, [this](std::shared_ptr<const SeriesPayload> d) { suite_->on_series(*this, *d); });
    connect(w, &FlowWorker::metersReady, this, &FlowDesk::_on_meters);
    connect(w, &FlowWorker::volReady, this, &FlowDesk::_on_vol);
    connect(w, &FlowWorker::forecastReady, this, &FlowDesk::_on_forecast);
    connect(w, &FlowWorker::barrierReady, this, &FlowDesk::_on_barrier);
    connect(w, &FlowWorker::playbookReady, this,
            [this](std::shared_ptr<const PlaybookResult> d) { suite_->on_playbook(*this, *d); });
    connect(w, &FlowWorker::trustReady, this, [this](std::shared_ptr<const TrustStats> d) { suite_->on_trust(*this, *d); });
    connect(w, &FlowWorker::stripReady, this, &FlowDesk::_on_strip);
    connect(w, &FlowWorker::touchMarks, this,
            [this](std::shared_ptr<const TouchMarks> d) { suite_->on_touch_marks(*this, *d); });
    _integ_beat = new QTimer(this);
    _integ_beat->setInterval(1000);
    connect(_integ_beat, &QTimer::timeout, this, [this] { worker->core().eng.integ.gui_beat(); });
    _integ_beat->start();
    if (config.prepare) config.prepare(worker->core());
    worker->start();
}

namespace {

// Never destroyed, so what it holds stays reachable and alive until the process ends.
std::vector<std::shared_ptr<void>>& kept_for_life() {
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    return *kept;
}

}  // namespace

FlowDesk::~FlowDesk() {
    if (worker && worker->isRunning()) {
        worker->stop();
        worker->wait(3000);
    }
    if (worker) kept_for_life().push_back(std::shared_ptr<FlowWorker>(std::move(worker)));
    // A window never closed still gets the drain; the writer itself stays, as a slow stage let go
    // may still hand it a row.
    if (db) {
        db->flush(3.0);
        kept_for_life().push_back(std::shared_ptr<tarsel2_db::T2Writer>(std::move(db)));
    }
}

bool FlowDesk::threads_running() { return worker && (worker->isRunning() || worker->core().slow_running()); }

void FlowDesk::_on_meters(std::shared_ptr<const MetersPayload> d) {
    suite_->on_meters(*this, *d);
    suite_->update_read(*this);
}

void FlowDesk::_on_vol(std::shared_ptr<const VolSnapshot> d) { suite_->on_vol(*this, *d); }

void FlowDesk::_on_forecast(std::shared_ptr<const ForecastSnapshot> d) {
    suite_->on_forecast(*this, *d);
    suite_->update_read(*this);
}

void FlowDesk::_on_barrier(std::shared_ptr<const BoardSnapshot> d) {
    suite_->on_barrier(*this, *d);
    suite_->update_read(*this);
}

void FlowDesk::_on_strip(std::shared_ptr<const StripPayload> d) {
    suite_->update_strip(*this, *d);
    export_strip(*d);
}

// The exporter gets a JSON snapshot, never the window; until one is installed every strip asks
// again, and whatever it does stays its own affair.
void FlowDesk::export_strip(const StripPayload& d) {
    try {
        const std::shared_ptr<tarsel_web_export::Exporter> ex = tarsel_web_export::load();
        if (!ex) return;
        common::JsonDocument snap;
        snap.SetObject();
        auto& a = snap.GetAllocator();
        snap.AddMember("t", common::JsonValue(worker->core().clock().now()), a);
        snap.AddMember("strip", to_json(d, a), a);
        ex->desk2(snap);
    } catch (...) {
    }
}

bool FlowDesk::desk_key(int key) {
    switch (key) {
        case Qt::Key_F11:
            if (isFullScreen())
                showNormal();
            else
                showFullScreen();
            return true;
        case Qt::Key_A:
            suite_->set_follow(*this, !t2.follow.value_or(true));
            return true;
        case Qt::Key_R:
            suite_->reset_view(*this);
            return true;
        case Qt::Key_F1:
            suite_->toggle_guide(*this, std::nullopt);
            return true;
        case Qt::Key_Escape:
            if (suite_->guide_visible(*this))
                suite_->toggle_guide(*this, false);
            else if (isFullScreen())
                showNormal();
            return true;
        default:
            return false;
    }
}

void FlowDesk::keyPressEvent(QKeyEvent* e) {
    if (!desk_key(e->key())) {
        QMainWindow::keyPressEvent(e);
        return;
    }
    e->accept();
}

// A floated dock is a window of its own, where a key its children leave unhandled stops: the dock
// hands the window's keys on, as a docked one's parents do.
bool FlowDesk::event(QEvent* e) {
    if (e->type() == QEvent::ChildPolished)
        if (auto* dock = qobject_cast<QDockWidget*>(static_cast<QChildEvent*>(e)->child()))
            dock->installEventFilter(this);
    return QMainWindow::event(e);
}

bool FlowDesk::eventFilter(QObject* watched, QEvent* e) {
    auto* dock = qobject_cast<QDockWidget*>(watched);
    if (dock && dock->isFloating() && e->type() == QEvent::KeyPress &&
        desk_key(static_cast<QKeyEvent*>(e)->key())) {
        e->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void FlowDesk::resizeEvent(QResizeEvent* e) {
    suite_->guide_fit(*this);
    QMainWindow::resizeEvent(e);
}

void FlowDesk::closeEvent(QCloseEvent* e) {
    worker->stop();
    worker->wait(3000);
    // Here and not in the destructor, which a stage still running skips: the rows still queued
    // get the close's drain, those it cannot write are kept for the next start, or counted and told.
    try {
        if (db) {
            if (const std::string said = db->close().said; !said.empty()) {
                std::fprintf(stderr, "tarsel2: %s\n", said.c_str());
                worker->core()._ev(said);
            }
        }
    } catch (...) {
    }
    e->accept();
}

}  // namespace tarsel2
