/*
 * Wraps a WorkerCore in a QThread: the core reports through a sink whose callbacks emit the Qt
 * signals, run() hands the slow loop to a detached thread and keeps its own for the fast loop. The
 * callbacks hold this and the detached thread holds a raw core pointer, so the destructor must see
 * both loops end before the members go.
 */
#include "desk1/worker/worker.h"

#include <thread>
#include <utility>

namespace gex_glowmap {
namespace {

// Queued connections copy their arguments into events, which needs these types registered under
// the names used in the signal signatures.
void register_payloads() {
    qRegisterMetaType<GammaFrame>("gex_glowmap::GammaFrame");
    qRegisterMetaType<BarArray>("gex_glowmap::BarArray");
    qRegisterMetaType<SessionRefs>("gex_glowmap::SessionRefs");
    qRegisterMetaType<bridge_feed::BookSide>("bridge_feed::BookSide");
}

}  // namespace

Worker::Worker() : Worker(process_config(), process_seams()) {}

Worker::Worker(WorkerConfig config, WorkerSeams seams) : QThread(nullptr) {
    register_payloads();
    core_ = std::make_unique<WorkerCore>(std::move(config), std::move(seams), make_sink());
}

WorkerSink Worker::make_sink() {
    WorkerSink s;
    s.gammaReady = [this](GammaFrame f) { Q_EMIT gammaReady(std::move(f)); };
    s.candlesReady = [this](BarArray b) { Q_EMIT candlesReady(std::move(b)); };
    s.refsReady = [this](SessionRefs r) { Q_EMIT refsReady(std::move(r)); };
    s.priceTick = [this](double px, double t) { Q_EMIT priceTick(px, t); };
    s.priceLive = [this](double px, double t) { Q_EMIT priceLive(px, t); };
    s.domReady = [this](bridge_feed::BookSide b, bridge_feed::BookSide a, bool crossed) {
        Q_EMIT domReady(std::move(b), std::move(a), crossed);
    };
    s.status = [this](std::string text) { Q_EMIT status(QString::fromStdString(text)); };
    return s;
}

void Worker::run() {
    // The slow loop gets its own thread; nobody joins it, its end is only observed.
    std::promise<void> done;
    slow_done_ = done.get_future();
    try {
        // If the thread cannot start, the promise dies with the closure and the future becomes
        // ready, so the destructor does not hang and the fast loop still runs.
        std::thread([core = core_.get(), done = std::move(done)]() mutable {
            core->slow_loop();
            done.set_value();
        }).detach();
    } catch (const std::exception&) {
    }
    if (core_->settings().SOURCE == "quantower") hooked_ = core_->install_hook();
    core_->fast_loop();
}

void Worker::stop() { core_->stop(); }

Worker::~Worker() {
    core_->stop();
    wait();
    // wait() has returned, so run() no longer writes slow_done_ or hooked_. The future is invalid
    // if the worker was never started.
    if (slow_done_.valid()) slow_done_.wait();
    if (hooked_) core_->uninstall_hook();
}

}  // namespace gex_glowmap
