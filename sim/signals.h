#pragma once
// Records that desk 1's panels hand the paper-trading simulator, and the simulator's closed-trade
// tallies. Plain data: the simulator links no Qt.
#include <map>
#include <string>

namespace tarsel_sim {

// Raised by the A+ reversion check; the simulator consumes it once.
struct AplusSignal {
    double t = 0.0;     // epoch seconds when raised
    int side = 0;       // +1 long, -1 short
    double px = 0.0;    // price at the signal
    std::string tags;   // reasons joined by " + "
    std::string flow;   // the flow-exhaustion reason
    double used = 0.0;  // fraction of the day's expected move already used
};

// The magnet's current pick, published after each computation that yields one.
struct MagnetPick {
    double t = 0.0;       // epoch seconds of the pick
    double target = 0.0;  // price
    double conf = 0.0;    // percent
    std::string why;      // holds "ECON" during a calendar blackout
    double band = 0.0;    // half-width in points
};

// Closed-trade tallies of one setup.
struct SetupTally {
    double trades = 0.0;
    double wins = 0.0;
    double net = 0.0;  // dollars after commissions
};
// Setup tag ("aplus", "wall_fade", ...) to its tallies.
using SimStats = std::map<std::string, SetupTally>;

}  // namespace tarsel_sim
