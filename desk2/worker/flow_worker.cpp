/*
 * Wraps a FlowCore in a QThread and turns the core's callbacks into Qt signals. The constructor
 * builds the core with a sink whose functions emit on the worker, run() hands the thread to the
 * core, and stop() asks the core to end.
 */
#include "desk2/worker/flow_worker.h"

namespace tarsel2 {

void register_flow_types() {
    qRegisterMetaType<std::shared_ptr<const SeriesPayload>>();
    qRegisterMetaType<std::shared_ptr<const MetersPayload>>();
    qRegisterMetaType<std::shared_ptr<const VolSnapshot>>();
    qRegisterMetaType<std::shared_ptr<const ForecastSnapshot>>();
    qRegisterMetaType<std::shared_ptr<const BoardSnapshot>>();
    qRegisterMetaType<std::shared_ptr<const PlaybookResult>>();
    qRegisterMetaType<std::shared_ptr<const TrustStats>>();
    qRegisterMetaType<std::shared_ptr<const StripPayload>>();
    qRegisterMetaType<std::shared_ptr<const TouchMarks>>();
}

FlowWorker::FlowWorker(Settings settings, tarsel2_db::T2Sink& db) : FlowWorker(std::move(settings), db, CoreSeams{}) {}

FlowWorker::FlowWorker(Settings settings, tarsel2_db::T2Sink& db, CoreSeams seams) : QThread(nullptr) {
    // Done before a signal can be emitted, since a queued connection needs the meta type to copy
    // the argument into its event.
    register_flow_types();
    core_ = std::make_unique<FlowCore>(std::move(settings), db, std::move(seams), make_sink());
}

FlowWorker::~FlowWorker() {
    // Destroying a QThread that still runs is fatal in Qt, and core_ is freed right after this
    // body, so run() must have returned by then.
    if (isRunning()) {
        core_->stop();
        wait();
    }
}

Sink FlowWorker::make_sink() {
    Sink s;
    // Each function captures this, so the sink is valid only while the worker lives. Moving the
    // pointer hands the record on without copying it.
    s.seriesReady = [this](std::shared_ptr<const SeriesPayload> d) { Q_EMIT seriesReady(std::move(d)); };
    s.metersReady = [this](std::shared_ptr<const MetersPayload> d) { Q_EMIT metersReady(std::move(d)); };
    s.volReady = [this](std::shared_ptr<const VolSnapshot> d) { Q_EMIT volReady(std::move(d)); };
    s.forecastReady = [this](std::shared_ptr<const ForecastSnapshot> d) { Q_EMIT forecastReady(std::move(d)); };
    s.barrierReady = [this](std::shared_ptr<const BoardSnapshot> d) { Q_EMIT barrierReady(std::move(d)); };
    s.playbookReady = [this](std::shared_ptr<const PlaybookResult> d) { Q_EMIT playbookReady(std::move(d)); };
    s.trustReady = [this](std::shared_ptr<const TrustStats> d) { Q_EMIT trustReady(std::move(d)); };
    s.stripReady = [this](std::shared_ptr<const StripPayload> d) { Q_EMIT stripReady(std::move(d)); };
    s.touchMarks = [this](std::shared_ptr<const TouchMarks> d) { Q_EMIT touchMarks(std::move(d)); };
    return s;
}

void FlowWorker::run() { core_->run(); }

// Runs on the caller's thread and doesn't call wait(), so a caller that needs run() finished calls
// wait() afterwards.
void FlowWorker::stop() { core_->stop(); }

}  // namespace tarsel2
