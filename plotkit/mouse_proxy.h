#pragma once
// Rate-limited mouse-move proxy over a plot grid.
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

namespace common {
class Clock;
}

namespace plotkit {

class PlotGrid;
namespace detail {
class MouseFilter;
}

// Delivers the pointer position (grid widget coordinates) at most `rate_per_second` times a
// second, always the latest one: positions between two deliveries are dropped, not queued, and
// the last position of a burst is delivered once its turn comes. Delivers on the GUI thread while
// the proxy lives. `clock` (monotonic seconds) defaults to the system clock.
class MouseProxy {
public:
    using Receiver = std::function<void(QPointF scene_pos)>;

    MouseProxy(PlotGrid& grid, double rate_per_second, Receiver receiver, const common::Clock* clock = nullptr);
    ~MouseProxy();
    MouseProxy(const MouseProxy&) = delete;
    MouseProxy& operator=(const MouseProxy&) = delete;

    // A move as the grid reports it; public so a caller (or a test) can feed positions itself.
    void feed(QPointF scene_pos);
    // Delivers a pending position whose turn has come; the proxy's timer calls it.
    void poll();
    bool pending() const { return pending_.has_value(); }

private:
    void deliver(double now);
    void arm(double wait_s);
    double now() const;

    double interval_;
    Receiver receiver_;
    const common::Clock* clock_;
    std::optional<QPointF> pending_;
    std::optional<double> last_;
    std::unique_ptr<detail::MouseFilter> filter_;
};

}  // namespace plotkit
