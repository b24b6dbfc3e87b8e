#pragma once
// The flow forecasters: who has to trade later in the day, and which way. The end-of-day hedging
// call, the leveraged-ETF close rebalance, the trend-follower positioning proxy and the
// volatility-control flow range. Each runs once a minute on desk 2's slow thread; none locks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "registry/tarsel_instruments.h"

namespace due_flows {

// ---- Frame ------------------------------------------------------------------------------------

struct Settings {
    std::filesystem::path DIR;          // the market's data directory
    std::filesystem::path GEX_STORE;    // desk 1's lab database, only ever read
    std::filesystem::path AUM_JSON;     // leveraged-ETF assets, written outside
    std::filesystem::path DAILY_CACHE;  // the trend-follower proxy's daily closes
    std::string flow_ticker;            // daily-history symbol of the market's future
    // What a price of the market read from the files can be; the default refuses only non-prices.
    tarsel_instruments::PlausibleBand band{0.0, 1e9, 1e9, 1e9};
};

// Leveraged funds' figures outside these are unusable, as missing ones are.
// Two years of daily closes are about ten kilobytes: a larger cache is damaged and set aside.
inline constexpr std::uintmax_t DAILY_CACHE_CAP = 1u << 20;
inline constexpr double LETF_MAX_LEV = 5.0;      // |leverage|: no listed fund goes beyond 3
inline constexpr double LETF_MAX_AUM = 1e12;     // dollars per fund

// Pure: the settings of a registry. Opens nothing.
Settings settings_from(const tarsel_instruments::Registry& registry);
// The process-wide settings, made at first use from the registry (a registry failure propagates).
const Settings& settings();

inline constexpr std::array<int, 4> CTA_LOOKBACKS{20, 60, 120, 252};
inline constexpr std::pair<double, double> VOLCTL_AUM_B{150.0, 400.0};  // billions of dollars
inline constexpr double VOLCTL_SPREAD_D = 2.5;

// The Eastern zone, or nullopt when the zone database is missing (then UTC-4 all year).
const std::optional<common::TimeZone>& ET();

// What the forecasters read the world through; tests build their own.
struct Frame {
    Settings settings;
    const common::Clock* clock = &common::system_clock();
    std::optional<common::TimeZone> et;  // nullopt: UTC-4 all year

    // The process-wide frame: settings(), the system clock, ET().
    static const Frame& process();
};

// Eastern wall time now; without the zone, UTC minus four hours throughout the year.
common::WallTime et_now(const Frame& f = Frame::process());
// hour * 100 + minute of et_now.
int et_hhmm(const Frame& f = Frame::process());

// The prior session's settle: the close of the last bar at or before 16:00 Eastern on the latest
// earlier day, with that day as "YYYY-MM-DD"; both nullopt when none is found or the database
// cannot be read.
struct Settle {
    std::optional<double> settle;
    std::optional<std::string> day;
};
Settle prior_settle(const Frame& f = Frame::process());

// ---- End-of-day call --------------------------------------------------------------------------

struct EodCall {
    bool active = false;  // 15:00 to 15:59 Eastern
    int dir = 0;          // -1, 0, +1
    std::string mode;     // "MOMENTUM", "REVERSION" or "?"
    double conf = 0.0;    // 0..1, two decimals
    double day_ret = 0.0; // five decimals
    std::string basis;    // "settle 988 (2025-03-14)"
};

class EODForecast {
public:
    explicit EODForecast(const Frame& f = Frame::process()) : frame_(f) {}

    std::optional<double> settle;
    std::optional<std::string> settle_day;

    // Refreshes the settle when none is known or the known one is over an hour old.
    void _ensure_settle();
    // nullopt: no live price or no settle. regime: only its first three letters count.
    std::optional<EodCall> compute(std::optional<double> px, std::optional<std::string> regime,
                                   std::optional<double> gamma_intensity);

    // Monotonic time of the last lookup; unset until the first.
    std::optional<double> _settle_t;

private:
    Frame frame_;
};

// ---- Leveraged-ETF rebalance ------------------------------------------------------------------

struct LetfFlow {
    double musd = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    std::optional<std::string> asof;  // the file's asof as text; nullopt for a JSON null; "?" when missing
};

// The estimate, or why there is none for a file that is there: "unreadable: letf_aum.json
// (<reason>)", or "no usable fund figures in letf_aum.json" when every listed fund is unusable.
// why is empty when the file is missing.
struct LetfRead {
    std::optional<LetfFlow> flow;
    std::string why;
};

// Reads the assets file on every call. Never throws.
LetfRead read_letf_flow(std::optional<double> day_ret, const Frame& f = Frame::process());
// read_letf_flow's estimate alone; nullopt on any failure.
std::optional<LetfFlow> letf_flow(std::optional<double> day_ret, const Frame& f = Frame::process());

// ---- Trend-follower proxy ---------------------------------------------------------------------

struct CtaRead {
    double z = 0.0;
    std::string pos;                                  // "LONG", "SHORT", "NEUTRAL"
    std::array<std::pair<int, double>, 4> parts{};    // (lookback, clipped z), CTA_LOOKBACKS order
};

// Daily closes of a symbol over two years, oldest first; throws on any failure.
using HistorySource = std::function<std::vector<double>(std::string_view symbol)>;
// The daily history from Yahoo Finance through a shared HTTP client; base and time-out are for
// tests (a request never waits without bound: the slow thread's heartbeat would stall).
HistorySource yahoo_history(std::string base = "https://query1.finance.yahoo.com", double timeout_s = 20.0);

class CTAProxy {
public:
    explicit CTAProxy(const Frame& f = Frame::process(), HistorySource source = yahoo_history());

    std::vector<double> closes;  // oldest first; read directly by VolControl
    // Where a cache set aside as damaged is told (the desk's events log); none by default.
    std::function<void(const std::string&)> tell;

    std::optional<CtaRead> compute();
    void _load_cache();
    void _refresh();

    // Monotonic time of the last freshness check; unset until the first.
    std::optional<double> _t;
    const Frame& frame() const { return frame_; }

private:
    Frame frame_;
    HistorySource source_;
};

// ---- Volatility-control range -----------------------------------------------------------------

struct VolControlRange {
    double lo = 0.0;    // millions of dollars a day, whole
    double hi = 0.0;
    double rv = 0.0;    // three decimals
    double d_rv = 0.0;  // four decimals
};

class VolControl {
public:
    explicit VolControl(const CTAProxy& cta) : _cta(cta) {}
    std::optional<VolControlRange> compute() const;

private:
    const CTAProxy& _cta;
};

}  // namespace due_flows
