/*
 * Generates the message stream of one or two markets over a shared World. Simulation moves the
 * world first, then each model steps its book at the new world price. Prints from the book set the
 * last price, which feeds the quotes, the forming bar and the option chain. Slower messages go out
 * on timers compared with the step's time, so time must not run backwards. A model keeps a
 * reference to the world and reuses its scratch vectors between calls.
 */
#include "tools/bridge_sim/market.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/clock.h"
#include "common/eastern.h"
#include "registry/tarsel_instruments.h"

namespace bridge_sim {

namespace {

struct MarketTraits {
    double depth;         // resting contracts near the inside
    double trade_mean;    // mean noise trade
    double trade_scale;   // share of the profile's noise trades
    double minute_volume; // contracts a quiet minute
    OptionParams options;
};

MarketTraits traits_of(const tarsel_instruments::InstrumentSpec& s) {
    // Option fields not set below, such as range and curvature, keep the defaults of OptionParams.
    MarketTraits t{};
    t.options.strike_step = s.strike_step;
    t.options.same_day = s.has_0dte;
    if (s.code == "ES") {
        t.depth = 120.0;
        t.trade_mean = 6.0;
        t.trade_scale = 1.3;
        t.minute_volume = 1800.0;
        t.options.tick = 0.05;
        t.options.atm_vol = 0.15;
        t.options.skew = -0.16;
        t.options.oi_base = 5000.0;
    } else if (s.code == "GC") {
        t.depth = 6.0;
        t.trade_mean = 2.0;
        t.trade_scale = 0.5;
        t.minute_volume = 150.0;
        t.options.tick = 0.1;
        t.options.atm_vol = 0.16;
        t.options.skew = 0.02;
        t.options.oi_base = 900.0;
    } else {
        t.depth = 8.0;
        t.trade_mean = 2.0;
        t.trade_scale = 1.0;
        t.minute_volume = 800.0;
        t.options.tick = 0.05;
        t.options.atm_vol = 0.20;
        t.options.skew = -0.12;
        t.options.oi_base = 600.0;
    }
    return t;
}

// The model stores the address of the result, so the instrument table must outlive it. An unknown
// code throws while the constructor is still initialising, so no half-built model remains.
const tarsel_instruments::InstrumentSpec& spec_of(const std::string& code) {
    const auto* s = tarsel_instruments::find_instrument(code);
    if (s == nullptr) throw std::invalid_argument("unknown market '" + code + "' (NQ, ES or GC)");
    return *s;
}

BookParams book_params(const tarsel_instruments::InstrumentSpec& s, const Rates& r) {
    const MarketTraits t = traits_of(s);
    BookParams p;
    p.tick = s.tick;
    p.depth = t.depth;
    p.round_step = s.strike_step;
    // Only noise trades are scaled by market: the busy profile's 400 a second become 520 for ES
    // and 200 for GC. Maker flow and icebergs are used as given.
    p.noise_rate = r.noise_trades * t.trade_scale;
    p.trade_mean = t.trade_mean;
    p.flow_rate = r.maker_flow;
    p.ice_rate = r.icebergs;
    return p;
}

double root_vol(const std::string& code) {
    const RootSpec* r = find_root(code);
    if (r == nullptr) return 0.15;
    // The shared and the own part add as variances, as independent moves do: beta 1 and own_vol
    // 0.105 give sqrt(0.0196 + 0.011025) = 0.175.
    return std::sqrt(r->beta * r->beta * 0.14 * 0.14 + r->own_vol * r->own_vol);
}

std::int64_t local_days(double t) {
    // local_stamp begins with the machine's local "YYYY-MM-DD", the day the desks count from.
    const std::string s = common::local_stamp(t);
    const int y = std::stoi(s.substr(0, 4));
    const int m = std::stoi(s.substr(5, 2));
    const int d = std::stoi(s.substr(8, 2));
    return common::days_from_civil({y, m, d});
}

// The futures market pauses 17:00-18:00 New York time and from Friday 17:00 to Sunday 18:00.
bool halted(double minute_open, const common::TimeZone& ny) {
    // Weekdays count from Monday as 0, so 4 is Friday and 6 is Sunday. The last test is left with
    // the daily pause.
    const common::WallTime w = ny.wall(minute_open);
    if (w.weekday == 5) return true;
    if (w.weekday == 4 && w.hour >= 17) return true;
    if (w.weekday == 6 && w.hour < 18) return true;
    return w.hour == 17;
}

// 9:30 is inside and 16:00 outside, since a bar is judged by its opening minute. The weekday is
// not checked; backfill has already dropped halted minutes.
bool regular_hours(double minute_open, const common::TimeZone& ny) {
    const common::WallTime w = ny.wall(minute_open);
    const int m = w.hour * 60 + w.minute;
    return m >= 9 * 60 + 30 && m < 16 * 60;
}

}  // namespace

// The values are positional and must follow the field order of Rates. Busy steps last 0.005 s, so
// 400 noise trades a second average two a step before market scaling.
Rates rates_of(Profile p) {
    if (p == Profile::busy)
        return Rates{0.005, 0.5, 0.25, 0.05, 15.0, 60.0, 400.0, 3000.0, 0.3, 1.2, 80.0, 1.2};
    return Rates{0.1, 1.0, 1.0, 0.5, 15.0, 60.0, 5.0, 80.0, 0.04, 20.0, 2.5, 0.6};
}

// Members initialise in the order the class declares them, and later ones read earlier ones: spec_
// and rates_ feed book_, and book_ feeds chain_. Reordering the declarations would read members
// before they are set. The separate seed labels keep the random streams apart while a run stays
// repeatable for one seed.
MarketModel::MarketModel(const std::string& code, const SimConfig& cfg, const World& world,
                         double start)
    : code_(code),
      spec_(&spec_of(code)),
      world_(world),
      rates_(rates_of(cfg.profile)),
      decimals_(spec_->px_dec),
      book_(book_params(*spec_, rates_), mix_seed(cfg.seed, code.c_str()), world.price(code)),
      chain_(traits_of(*spec_).options, mix_seed(cfg.seed, code.c_str()), book_.mid(),
             local_days(start)),
      rng_(mix_seed(cfg.seed, (code + "/misc").c_str())),
      history_cap_(static_cast<std::size_t>(std::max(0, cfg.history_minutes))) {
    // Starting from the best bid puts the last price on the tick grid. It must be set before the
    // quotes and the backfill, which both use it.
    last_ = book_.best_bid() * book_.tick();
    today_days_ = local_days(start);
    today_checked_ = start;
    for (std::size_t i = 0; i < chain_.contracts().size(); ++i)
        chain_.quote(i, last_, today_days_);
    backfill(start, cfg.history_minutes);
    // These three are due on the first step, while bars and probe wait one period because
    // connect_full already sends them to a new connection.
    next_snapshot_ = start;
    next_x_ = start;
    next_es_ = start;
    next_bars_ = start + rates_.bars_every;
    next_probe_ = start + rates_.probe_every;
}

// Looks up the local date at most once per second of market time, because each step asks for it
// and the lookup formats and parses a string.
std::int64_t MarketModel::today(double t) {
    if (t - today_checked_ >= 1.0) {
        today_days_ = local_days(t);
        today_checked_ = t;
    }
    return today_days_;
}

// Counts traded minutes, not clock minutes. Asking for 60 at Sunday 18:30 New York time gives
// 18:00 to 18:29 that evening and 16:30 to 16:59 on Friday. Zero minutes leave the history empty.
void MarketModel::backfill(double start, int minutes) {
    const auto ny = common::TimeZone::new_york().value_or(common::TimeZone::fixed(-5 * 3600, "EST"));
    const double minute0 = std::floor(start / 60.0) * 60.0;
    forming_ = Bar{minute0, last_, last_, last_, last_, 0, 0, 0};
    std::vector<double> opens;
    for (double m = minute0 - 60.0; static_cast<int>(opens.size()) < minutes; m -= 60.0)
        if (!halted(m, ny)) opens.push_back(m);
    std::reverse(opens.begin(), opens.end());
    // A forward walk, shifted at the end so the last close meets the live price.
    Rng rng(mix_seed(rng_.next(), "bars"));
    const double tick = book_.tick();
    // Six draws make up one bar, so the 10.0 and the loop count below must change together.
    const double sigma = last_ * step_sigma(root_vol(code_), 10.0);
    const double base_volume = traits_of(*spec_).minute_volume;
    std::vector<Bar> bars;
    bars.reserve(opens.size());
    double p = 0.0;
    for (const double m : opens) {
        Bar b;
        b.t = m;
        b.o = b.h = b.l = p;
        // Regular hours triple the volume and the variance, hence the square root on the price
        // step.
        const double busy = regular_hours(m, ny) ? 3.0 : 1.0;
        for (int k = 0; k < 6; ++k) {
            p += sigma * std::sqrt(busy) * rng.normal();
            b.h = std::max(b.h, p);
            b.l = std::min(b.l, p);
        }
        b.c = p;
        b.v = std::llround(base_volume * busy * rng.uniform(0.5, 1.5));
        // Buyers' share grows with the bar's rise: open 0, high 3, low -1, close 2 and tick 0.25
        // give 0.5 + 0.5 * 2 / 4.25, about 0.74. The tick keeps a flat bar from dividing by zero.
        const double lean = std::clamp(0.5 + 0.5 * (b.c - b.o) / (b.h - b.l + tick), 0.05, 0.95);
        b.bv = std::llround(static_cast<double>(b.v) * lean);
        // Taking the remainder keeps bv + sv equal to v despite rounding.
        b.sv = b.v - b.bv;
        bars.push_back(b);
    }
    // If the walk ends at -12.5 and the live price is 20000, every bar moves up 20012.5. Rounding
    // comes after the shift and keeps order, so highs and lows still enclose open and close.
    const double shift = last_ - p;
    for (Bar& b : bars) {
        for (double* x : {&b.o, &b.h, &b.l, &b.c}) *x = std::round((*x + shift) / tick) * tick;
        history_.push_back(b);
    }
}

// Runs before the step's prints, so the first trade of a new minute lands in the new bar. That bar
// opens flat at the last price. With a cap of zero the finished bar is dropped straight away.
void MarketModel::roll_bar(double t) {
    const double minute = std::floor(t / 60.0) * 60.0;
    if (minute == forming_.t) return;
    history_.push_back(forming_);
    while (history_.size() > history_cap_) history_.pop_front();
    forming_ = Bar{minute, last_, last_, last_, last_, 0, 0, 0};
    next_bars_ = t;  // a new minute sends the history at once
}

// Sends finished bars oldest first, then the forming one; the end marker must come last to close
// the set.
void MarketModel::write_bars(std::string& out) const {
    for (const Bar& b : history_) bar_line(out, b, decimals_);
    bar_line(out, forming_, decimals_);
    bars_end_line(out);
}

void MarketModel::write_probe(std::string& out) const {
    std::vector<std::string> symbols{code_};
    for (const auto& r : basket_roots())
        if (r != code_) symbols.push_back(r);
    probe_line(out, symbols, chain_.contracts().size(), true);
}

void MarketModel::step(double t, std::string& full, std::string& options) {
    const double dt = rates_.dt;
    roll_bar(t);
    book_.step(t, dt, world_.price(code_));
    const double tick = book_.tick();
    for (const Print& pr : book_.prints()) {
        last_ = static_cast<double>(pr.idx) * tick;
        quote_line(full, last_, decimals_, pr.size, t);
        forming_.h = std::max(forming_.h, last_);
        forming_.l = std::min(forming_.l, last_);
        forming_.c = last_;
        // Each print adds to the total and to exactly one side, so v stays equal to bv + sv.
        forming_.v += pr.size;
        (pr.side > 0 ? forming_.bv : forming_.sv) += pr.size;
    }
    book_.take_changes(bids_, asks_);
    if (!bids_.empty() || !asks_.empty()) dom_line(full, bids_, asks_, tick, decimals_, false, t);
    if (t >= next_snapshot_) {
        book_.snapshot(bids_, asks_, true);
        dom_line(full, bids_, asks_, tick, decimals_, true, t);
        // Counting from the due time keeps the cadence from drifting. After a stall the missed
        // snapshots are skipped: due at 10.0, every 0.5 s, with t at 12.0, the next is 12.5.
        next_snapshot_ += rates_.snapshot_every;
        if (next_snapshot_ <= t) next_snapshot_ = t + rates_.snapshot_every;
    }
    if (t >= next_x_) {
        for (const auto& r : basket_roots()) {
            const RootSpec* root = find_root(r);
            // The model's own root uses its last trade, so the basket agrees with the quote lines;
            // the ES line below does the same.
            const double px = r == code_ ? last_ : world_.quoted(r);
            x_line(full, r, px, root->decimals, t);
        }
        next_x_ = t + rates_.x_every;
    }
    if (t >= next_es_) {
        es_line(full, code_ == "ES" ? last_ : world_.quoted("ES"), t);
        next_es_ = t + rates_.es_every;
    }
    const std::int64_t day = today(t);
    // Carries the fraction of a contract between steps: 1250 contracts, 0.1 s steps and a 20 s
    // cycle give 6.25, so six are requoted and every fourth step takes seven.
    requote_acc_ += static_cast<double>(chain_.contracts().size()) * dt / rates_.chain_cycle;
    const auto n = static_cast<std::size_t>(requote_acc_);
    requote_acc_ -= static_cast<double>(n);
    requoted_.clear();
    chain_.requote(n, last_, day, requoted_);
    const std::size_t opt_start = full.size();
    for (const std::size_t i : requoted_) opt_line(full, chain_.contracts()[i], decimals_, t);
    // Copies the lines just formatted instead of formatting them twice. Nothing else may be
    // appended to full between opt_start and here.
    options.append(full, opt_start, std::string::npos);
    const int prints = rng_.poisson(rates_.option_prints * dt);
    for (int k = 0; k < prints; ++k) {
        const auto pr = chain_.trade(last_, day);
        // A draw can miss the listed strikes, so actual prints run below option_prints.
        if (!pr) continue;
        const Contract& c = chain_.contracts()[pr->contract];
        const std::size_t at = full.size();
        // The trade has just requoted this contract, so its new quote goes out ahead of the print
        // on both streams.
        opt_line(full, c, decimals_, t);
        options.append(full, at, std::string::npos);
        opttrade_line(full, "opttrade", c, pr->px, pr->size, t);
        // The option-only ports carry both print feeds the bridge hooks.
        opttrade_line(options, (option_prints_++ % 2) ? "opttrade2" : "opttrade", c, pr->px,
                      pr->size, t);
    }
    // A minute roll sets next_bars_ to t, and the comparison includes equality so the history goes
    // out in the same step.
    if (t >= next_bars_) {
        write_bars(full);
        next_bars_ = t + rates_.bars_every;
    }
    if (t >= next_probe_) {
        write_probe(full);
        next_probe_ = t + rates_.probe_every;
    }
}

// Fills the same scratch vectors as step, so the two must not run at once.
std::string MarketModel::connect_full(double t) {
    std::string out;
    write_bars(out);
    write_probe(out);
    for (const Contract& c : chain_.contracts())
        if (c.quoted) opt_line(out, c, decimals_, t);
    book_.snapshot(bids_, asks_, false);
    dom_line(out, bids_, asks_, book_.tick(), decimals_, true, t);
    return out;
}

std::string MarketModel::connect_options(double t) {
    std::string out;
    for (const Contract& c : chain_.contracts())
        if (c.quoted) opt_line(out, c, decimals_, t);
    return out;
}

// world_ is declared before the models, so it is built before them and destroyed after them, as
// their references require.
Simulation::Simulation(const SimConfig& cfg, double start, bool with_secondary)
    : rates_(rates_of(cfg.profile)), start_(start), t_(start), world_(cfg.seed, rates_.vol_scale) {
    primary_ = std::make_unique<MarketModel>(cfg.market, cfg, world_, start);
    if (with_secondary) secondary_ = std::make_unique<MarketModel>("ES", cfg, world_, start);
}

void Simulation::step(std::optional<double> wall) {
    ++steps_;
    world_.step(rates_.dt);
    // Without a wall clock, time is a product rather than a running sum, so rounding errors do not
    // pile up. A wall clock that steps back is held at the previous time. The world advances by dt
    // in both cases.
    t_ = wall ? std::max(*wall, t_) : start_ + static_cast<double>(steps_) * rates_.dt;
    const double t = t_;
    // The batches hold one step only, so a caller must use them before the next step.
    primary_full_.clear();
    primary_options_.clear();
    primary_->step(t, primary_full_, primary_options_);
    if (secondary_) {
        secondary_full_.clear();
        secondary_options_.clear();
        secondary_->step(t, secondary_full_, secondary_options_);
    }
}

}  // namespace bridge_sim
