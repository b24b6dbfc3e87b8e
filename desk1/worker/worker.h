#pragma once
// Desk 1's data worker thread. The window builds one Worker, connects its seven signals (all
// emitted from other threads, so the connections deliver them queued on the GUI thread), calls
// start(), and at close calls stop() and waits up to 3000 ms for the thread.
//
// Threads: run() is the fast loop (price and, with the bridge source, the book every 50 ms); it
// starts the slow loop on a background thread that is never joined (gamma levels, bars, session
// references, macro tone; see WorkerCore) and, with the bridge source, installs the price hook
// that emits priceLive on the bridge client's reader thread. dx_used() and macro() are the only
// members the GUI thread reads directly.
#include <QMetaType>
#include <QString>
#include <QThread>

#include <future>
#include <memory>

#include "desk1/worker_core/worker_core.h"

namespace gex_glowmap {

class Worker : public QThread {
    Q_OBJECT

public:
    // The desk's worker: the process-wide module, bridge client, gamma session and loaders.
    Worker();
    // A worker on given settings and seams (tests, benchmarks).
    Worker(WorkerConfig config, WorkerSeams seams);
    // Stops both loops and waits for them, then clears the price hook. The desk never destroys
    // its worker while it runs; this is for orderly teardown (tests) and may wait for a stage.
    ~Worker() override;

    // Clears the run flag and returns at once; both loops end at their next check.
    void stop();

    // Whether the last gamma pass works on the live bridge chain (GUI-thread safe).
    bool dx_used() const { return core_->dx_used(); }
    // The last macro tone, or nullptr before the first (GUI-thread safe; never changed once seen).
    std::shared_ptr<const MacroTone> macro() const { return core_->macro(); }

    WorkerCore& core() { return *core_; }

Q_SIGNALS:
    // A gamma pass: grid (480 futures prices), intensity, dollar profile and levels.
    void gammaReady(gex_glowmap::GammaFrame frame);
    // The one-minute bar history (six or seven columns).
    void candlesReady(gex_glowmap::BarArray bars);
    // The session references; an empty record when the step produced none.
    void refsReady(gex_glowmap::SessionRefs refs);
    // A polled price (points) and the wall time of the poll.
    void priceTick(double px, double t);
    // A bridge quote (points) and the time the client received it; at most one per 8 ms.
    void priceLive(double px, double t);
    // The book: bids descending, asks ascending.
    void domReady(bridge_feed::BookSide bids, bridge_feed::BookSide asks, bool crossed);
    // A failure of a step: its prefix ("price fetch failed: ", ...) and the error text.
    void status(QString text);

protected:
    void run() override;

private:
    WorkerSink make_sink();

    std::unique_ptr<WorkerCore> core_;
    std::future<void> slow_done_;
    bool hooked_ = false;
};

}  // namespace gex_glowmap

Q_DECLARE_METATYPE(gex_glowmap::GammaFrame)
Q_DECLARE_METATYPE(gex_glowmap::BarArray)
Q_DECLARE_METATYPE(gex_glowmap::SessionRefs)
Q_DECLARE_METATYPE(bridge_feed::BookSide)
