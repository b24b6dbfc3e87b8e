#pragma once
// Stand-in for the outside economic-calendar module. The desks load it optionally: load()
// answers the installed calendar or nullptr, and a desk without one runs without calendar
// flags, badges and alerts. No calendar ships on this machine; a program or a test installs one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace event_clock {

// A blackout in force: its kind ("hard" marks a hard blackout), the event's name and the
// whole minutes relative to the event.
struct Blackout {
    std::string kind;
    std::string name;
    int minutes = 0;
};

// The next event within a horizon: its name and the minutes until it.
struct NextEvent {
    std::string name;
    double minutes = 0.0;
};

class Calendar {
public:
    virtual ~Calendar() = default;
    // Short flag texts describing the day of `now` (epoch seconds).
    virtual std::vector<std::string> cal_flags(double now) const = 0;
    // The blackout in force at `now`, if any.
    virtual std::optional<Blackout> blackout(double now) const = 0;
    // The next event within `within_min` minutes of `now`, if any.
    virtual std::optional<NextEvent> next_event(double now, double within_min) const = 0;
};

using Loader = std::function<std::shared_ptr<const Calendar>()>;

// Installs (or with an empty loader removes) the loader that load() calls.
void set_loader(Loader loader);

// The calendar, or nullptr when none is installed or the loader fails; never throws.
std::shared_ptr<const Calendar> load();

}  // namespace event_clock
