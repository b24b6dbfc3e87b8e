#pragma once
// The synthetic order book of one market, on integer tick indices (price = index x tick).
// Resting size follows a depth profile that builds over the first ticks and thins with distance,
// clustered at round prices, with thin zones and a few large resting walls that are pulled and
// refilled; noise trades eat the inside and makers refill it; the price moves when sweeps, drawn towards the root's fair price, take
// out the inside level; a few icebergs hold their price and refill after being eaten.
// Invariant: every level at or below the best bid and at or above the best ask rests at least
// one contract; the levels strictly inside the spread are empty.
#include <cstdint>
#include <map>
#include <vector>

#include "tools/bridge_sim/rng.h"

namespace bridge_sim {

struct BookParams {
    double tick = 0.25;
    int levels = 1500;          // levels a side in a snapshot
    double depth = 12.0;        // typical resting contracts near the inside
    double round_step = 25.0;   // price step of the walls, points
    double noise_rate = 6.0;    // noise trades per second
    double trade_mean = 2.0;    // mean noise trade size, contracts
    double flow_rate = 60.0;    // resting-size changes per second
    double ice_rate = 0.05;     // new icebergs per second
    int max_sweeps = 4;         // most inside levels taken out per step
    int walls = 6;              // large resting orders on the book at once
    double wall_mult = 9.0;     // their size against the profile
};

struct Level {
    std::int64_t idx;
    int size;
};

struct Print {
    std::int64_t idx;
    int size;
    int side;  // +1 buyer took the ask, -1 seller hit the bid
};

class Book {
public:
    Book(const BookParams& p, std::uint64_t seed, double start_price);

    // One step of dt seconds at time t, drawn towards `fair` (a price). Replaces prints().
    void step(double t, double dt, double fair);
    const std::vector<Print>& prints() const { return prints_; }

    // Levels changed since the previous call, each on its current side; a level that left a
    // side comes as size 0 on that side.
    void take_changes(std::vector<Level>& bids, std::vector<Level>& asks);
    // The inside-out levels a side (params().levels each). With `broadcast`, the sides sent are
    // remembered for later changes and pending changes are dropped (the snapshot holds them).
    void snapshot(std::vector<Level>& bids, std::vector<Level>& asks, bool broadcast);

    std::int64_t best_bid() const { return bid_; }
    std::int64_t best_ask() const { return ask_; }
    int size_at(std::int64_t idx) const;
    double tick() const { return p_.tick; }
    double mid() const { return 0.5 * static_cast<double>(bid_ + ask_) * p_.tick; }
    const BookParams& params() const { return p_; }
    std::size_t icebergs() const { return ice_.size(); }
    // The tick indices of the large resting walls, resting or pulled.
    std::vector<std::int64_t> wall_prices() const;

private:
    struct Ice {
        int peak;
        int refills;
        double refill_at;  // 0: not waiting
    };

    struct Wall {
        std::int64_t idx;
        double mult;
        bool pulled;
        double next_t;  // 0: schedule at the next step
    };

    double target(std::int64_t idx, bool bid) const;
    double profile(std::int64_t idx, bool bid) const;  // without the walls
    const Wall* wall_at(std::int64_t idx) const;
    std::int64_t wall_spot(bool bid);
    void walls(double t);
    int& at(std::int64_t idx) { return sz_[static_cast<std::size_t>(idx - lo_)]; }
    int at(std::int64_t idx) const { return sz_[static_cast<std::size_t>(idx - lo_)]; }
    void set(std::int64_t idx, int size);
    void recenter();
    // Takes up to qty from the inside of one side (side +1: the ask); returns what was taken.
    // A sweep may empty the level and move the inside; a noise trade leaves one contract.
    int take(int side, int qty, double t, bool sweep);
    void improve_after_move(int side);
    void maker_flow(double dt);
    void icebergs(double t, double dt);

    BookParams p_;
    Rng rng_;
    std::uint64_t taste_seed_;
    std::int64_t lo_ = 0;
    std::vector<int> sz_;
    std::vector<std::int8_t> reported_;  // side last sent: +1 bid, -1 ask, 0 none
    std::vector<std::uint8_t> dirty_mark_;
    std::vector<std::int64_t> dirty_;
    std::int64_t bid_ = 0;
    std::int64_t ask_ = 0;
    std::map<std::int64_t, Ice> ice_;
    std::vector<Wall> walls_;
    double pressure_ = 0.0;  // aggressive contracts waiting, + buying, - selling
    std::vector<Print> prints_;
};

}  // namespace bridge_sim
