#pragma once
// The option chain of one market: several expiries (same-day where the market lists them),
// strikes at the market's step around the spot, open interest with humps at round strikes, and
// bid/ask quotes from Black-Scholes on a smile, rounded so that every quote's mid solves back to
// a volatility. Prints land at, inside and outside the quote.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bridge_sim/rng.h"

namespace bridge_sim {

struct OptionParams {
    double strike_step = 25.0;
    double tick = 0.05;        // premium increment
    double atm_vol = 0.20;     // at-the-money volatility of a month-out expiry
    double skew = -0.12;       // smile slope per standard deviation of moneyness
    double curvature = 0.035;  // smile curvature per squared standard deviation
    double oi_base = 600.0;    // open interest of an at-the-money strike
    bool same_day = true;      // the market lists an expiry every business day
    double range = 0.06;       // strikes listed this share of the spot either side
};

struct Contract {
    std::int64_t exp_days;  // days since 1970-01-01 of the expiry date
    std::string exp;        // "YYYY-MM-DD"
    double k;
    bool call;
    int oi;
    double bid = 0.0;
    double ask = 0.0;
    double u = 0.0;  // the spot the quote was made at
    bool quoted = false;
};

struct OptionPrintOut {
    std::size_t contract;
    double px;
    int size;
};

class OptionChain {
public:
    // Lists the chain for the local calendar day `today_days` (days since 1970-01-01).
    OptionChain(const OptionParams& p, std::uint64_t seed, double spot, std::int64_t today_days);

    // The smile's volatility of a strike at years-to-expiry T with the spot at `spot`.
    double model_vol(double k, double T, int dte, double spot) const;
    // Quotes one contract at `spot` on the local day `today_days`; false when it has expired.
    bool quote(std::size_t i, double spot, std::int64_t today_days);
    // The next `n` contracts of the round-robin, quoted; their indices appended to `out`.
    void requote(std::size_t n, double spot, std::int64_t today_days, std::vector<std::size_t>& out);
    // One trade print on a near-money contract (quoted first), or nullopt.
    std::optional<OptionPrintOut> trade(double spot, std::int64_t today_days);

    const std::vector<Contract>& contracts() const { return contracts_; }
    const OptionParams& params() const { return p_; }

    // The expiry dates listed on a local day (days since 1970-01-01), ascending.
    static std::vector<std::int64_t> expiries(std::int64_t today_days, bool same_day);

private:
    OptionParams p_;
    Rng rng_;
    double spot0_;
    std::vector<Contract> contracts_;
    std::size_t cursor_ = 0;
};

}  // namespace bridge_sim
