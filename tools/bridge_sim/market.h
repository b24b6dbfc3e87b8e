#pragma once
// One market's synthetic stream (book, prints, bars, basket, chain) and the simulation that
// steps the shared world and every market served. Single-threaded: the server's generator
// thread owns a Simulation; a dump runs one without sleeping.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/bridge_sim/bridge_sim.h"
#include "tools/bridge_sim/book.h"
#include "tools/bridge_sim/lines.h"
#include "tools/bridge_sim/options.h"
#include "tools/bridge_sim/world.h"

namespace tarsel_instruments {
struct InstrumentSpec;
}

namespace bridge_sim {

// How often each kind of message goes out.
struct Rates {
    double dt;              // seconds per step
    double snapshot_every;  // full book snapshots
    double x_every;         // basket samples, every root
    double es_every;        // ES prices
    double bars_every;      // whole bar history (also at every new minute)
    double probe_every;
    double noise_trades;    // futures noise trades per second (scaled per market)
    double maker_flow;      // resting-size changes per second
    double icebergs;        // new icebergs per second
    double chain_cycle;     // seconds to requote the whole chain once
    double option_prints;   // option prints per second
    double vol_scale;
};
Rates rates_of(Profile p);

class MarketModel {
public:
    MarketModel(const std::string& code, const SimConfig& cfg, const World& world, double start);

    // Advances to time t (one step of rates().dt). Appends the primary stream's lines to `full`
    // and the option-only stream's lines to `options`.
    void step(double t, std::string& full, std::string& options);
    // What a new connection receives first: bar history, probe, chain and a book snapshot.
    std::string connect_full(double t);
    // The same for an option-only port: every contract's current quote.
    std::string connect_options(double t);

    const std::string& code() const { return code_; }
    const Book& book() const { return book_; }
    const OptionChain& chain() const { return chain_; }
    const std::deque<Bar>& history() const { return history_; }
    const Bar& forming() const { return forming_; }
    double last_price() const { return last_; }
    int decimals() const { return decimals_; }

private:
    void backfill(double start, int minutes);
    void roll_bar(double t);
    void write_bars(std::string& out) const;
    void write_probe(std::string& out) const;
    std::int64_t today(double t);

    std::string code_;
    const tarsel_instruments::InstrumentSpec* spec_;
    const World& world_;
    Rates rates_;
    int decimals_;
    Book book_;
    OptionChain chain_;
    Rng rng_;
    double last_ = 0.0;
    std::deque<Bar> history_;
    std::size_t history_cap_;
    Bar forming_;
    double next_snapshot_ = 0.0, next_x_ = 0.0, next_es_ = 0.0, next_bars_ = 0.0,
           next_probe_ = 0.0;
    double requote_acc_ = 0.0;
    std::int64_t today_days_ = 0;
    double today_checked_ = -1.0;
    std::uint64_t option_prints_ = 0;
    std::vector<Level> bids_, asks_;
    std::vector<std::size_t> requoted_;
};

class Simulation {
public:
    // with_secondary: also run the ES market for NQ's secondary ports.
    Simulation(const SimConfig& cfg, double start, bool with_secondary);

    // One step of dt(); the batches below then hold this step's lines. Stamped at the market
    // time start + steps x dt, or at `wall` (a live server's clock) when given and not earlier.
    void step(std::optional<double> wall = std::nullopt);
    double time() const { return t_; }
    double dt() const { return rates_.dt; }

    MarketModel& primary() { return *primary_; }
    MarketModel* secondary() { return secondary_.get(); }
    const std::string& primary_batch() const { return primary_full_; }
    const std::string& secondary_batch() const { return secondary_full_; }
    const std::string& secondary_options_batch() const { return secondary_options_; }

private:
    Rates rates_;
    double start_;
    double t_;
    std::uint64_t steps_ = 0;
    World world_;
    std::unique_ptr<MarketModel> primary_;
    std::unique_ptr<MarketModel> secondary_;
    std::string primary_full_, primary_options_, secondary_full_, secondary_options_;
};

}  // namespace bridge_sim
