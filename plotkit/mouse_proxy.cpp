/*
 * Thins out a canvas's mouse moves for one receiver. MouseFilter passes each move to feed(), which
 * delivers at once if a full interval has gone by and otherwise leaves the position in pending_
 * and starts a one-shot timer. The timer calls poll(), so the last position of a burst arrives
 * without another move.
 */
#include "plotkit/mouse_proxy.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>

#include <cmath>

#include "common/clock.h"
#include "plotkit/detail/plot_core.h"
#include "plotkit/plot.h"

namespace plotkit {

namespace detail {

// Listens to the canvas's mouse moves and owns the timer that flushes the last move of a burst.
class MouseFilter : public QObject {
public:
    MouseFilter(MouseProxy& proxy, QWidget* target) : proxy_(proxy), target_(target) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { proxy_.poll(); });
        target_->installEventFilter(this);
    }
    ~MouseFilter() override {
        if (target_) target_->removeEventFilter(this);
    }
    QTimer timer_;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == QEvent::MouseMove)
            proxy_.feed(static_cast<QMouseEvent*>(event)->position());
        // False lets the canvas handle the move as well.
        return false;
    }

private:
    MouseProxy& proxy_;
    QPointer<QWidget> target_;
};

}  // namespace detail

MouseProxy::MouseProxy(PlotGrid& grid, double rate_per_second, Receiver receiver, const common::Clock* clock)
    : interval_(rate_per_second > 0 ? 1.0 / rate_per_second : 0.0),
      receiver_(std::move(receiver)),
      clock_(clock ? clock : &common::system_clock()),
      filter_(std::make_unique<detail::MouseFilter>(*this, detail::PlotCore::of(grid).canvas)) {}

MouseProxy::~MouseProxy() = default;

double MouseProxy::now() const { return clock_->monotonic(); }

void MouseProxy::feed(QPointF scene_pos) {
    pending_ = scene_pos;
    const double t = now();
    // At 20 deliveries a second interval_ is 0.05 s: a move 0.02 s after the last delivery waits
    // about 30 ms. The 1e-9 forgives rounding in the subtraction.
    if (!last_ || t - *last_ >= interval_ - 1e-9) {
        deliver(t);
        return;
    }
    arm(*last_ + interval_ - t);
}

void MouseProxy::poll() {
    if (!pending_) return;
    const double t = now();
    if (!last_ || t - *last_ >= interval_ - 1e-9)
        deliver(t);
    else
        arm(*last_ + interval_ - t);
}

void MouseProxy::arm(double wait_s) {
    // A running timer keeps its deadline, which hangs on last_ and not on the newest position.
    if (filter_->timer_.isActive()) return;
    filter_->timer_.start(static_cast<int>(std::ceil(std::max(0.0, wait_s) * 1000.0)));
}

void MouseProxy::deliver(double t) {
    // Both fields are settled before the receiver runs, so a feed() from inside it is rate-limited
    // and its position isn't wiped afterwards.
    last_ = t;
    const QPointF pos = *pending_;
    pending_.reset();
    if (!receiver_) return;
    // The receiver runs from an event filter or a timer: nothing may escape into Qt.
    try {
        receiver_(pos);
    } catch (const std::exception& e) {
        qWarning("plotkit: mouse proxy receiver failed: %s", e.what());
    } catch (...) {
        qWarning("plotkit: mouse proxy receiver failed");
    }
}

}  // namespace plotkit
