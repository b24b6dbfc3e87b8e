#pragma once
// The one check every value read from a file or from another program's rows passes before it
// is used: finite, inside its plausible range, and never stamped in the future. A value that
// fails is unusable exactly as a missing one is.
#include <cmath>
#include <optional>

namespace common {

// Seconds a stamp may lead this machine's clock: two programs on one machine, rounding of stamps.
inline constexpr double FUTURE_SLACK_S = 120.0;

// x when it is finite and lo <= x <= hi; none otherwise (and for none).
inline std::optional<double> usable(std::optional<double> x, double lo, double hi) {
    if (!x || !std::isfinite(*x) || *x < lo || *x > hi) return std::nullopt;
    return x;
}

// Seconds a machine-local stamp may lead: the hour a clock change moves it, and the slack.
inline constexpr double CLOCK_CHANGE_LEAD_S = 3600.0 + FUTURE_SLACK_S;

// An epoch stamp: finite, positive and at most lead_s after now; none otherwise.
inline std::optional<double> usable_stamp(std::optional<double> t, double now, double lead_s = FUTURE_SLACK_S) {
    if (!t || !std::isfinite(*t) || !(*t > 0.0) || *t > now + lead_s) return std::nullopt;
    return t;
}

}  // namespace common
