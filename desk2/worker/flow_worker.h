#pragma once
// Desk 2's flow worker thread: the engine room's fast loop runs as this thread's body, its slow
// loop on a thread of its own, and each record the slow loop publishes leaves as one of the nine
// signals below. Every signal is emitted from the slow thread, so connections to the window
// deliver them queued, in emission order; the record belongs to the receiver.
#include <QMetaType>
#include <QThread>
#include <cstdint>
#include <memory>

#include "desk2/flow/flow_core.h"

namespace tarsel2 {

class FlowWorker : public QThread {
    Q_OBJECT
public:
    // A worker on the process-wide bridge client and clock.
    FlowWorker(Settings settings, tarsel2_db::T2Sink& db);
    FlowWorker(Settings settings, tarsel2_db::T2Sink& db, CoreSeams seams);
    ~FlowWorker() override;

    // Clears the run flag, waits up to 2 s for the slow loop, then the final checkpoint.
    void stop();

    FlowCore& core() { return *core_; }
    std::int64_t ticks() const { return core_->counts.ticks.load(); }
    std::int64_t ledger_rows() const { return core_->counts.ledger_rows.load(); }

Q_SIGNALS:
    void seriesReady(std::shared_ptr<const tarsel2::SeriesPayload> d);
    void metersReady(std::shared_ptr<const tarsel2::MetersPayload> d);
    void volReady(std::shared_ptr<const tarsel2::VolSnapshot> d);
    void forecastReady(std::shared_ptr<const tarsel2::ForecastSnapshot> d);
    void barrierReady(std::shared_ptr<const tarsel2::BoardSnapshot> d);
    void playbookReady(std::shared_ptr<const tarsel2::PlaybookResult> d);
    void trustReady(std::shared_ptr<const tarsel2::TrustStats> d);
    void stripReady(std::shared_ptr<const tarsel2::StripPayload> d);
    void touchMarks(std::shared_ptr<const tarsel2::TouchMarks> marks);

protected:
    void run() override;

private:
    Sink make_sink();
    std::unique_ptr<FlowCore> core_;
};

// Registers the signals' argument types for queued delivery (idempotent).
void register_flow_types();

}  // namespace tarsel2

Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::SeriesPayload>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::MetersPayload>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::VolSnapshot>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::ForecastSnapshot>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::BoardSnapshot>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::PlaybookResult>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::TrustStats>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::StripPayload>)
Q_DECLARE_METATYPE(std::shared_ptr<const tarsel2::TouchMarks>)
