#pragma once
// Gamma-exposure engine: Black-Scholes kernels and implied volatility, option-chain tables from
// live quotes or the delayed-quotes download, signed dealer gamma with its curve and flip,
// dealer-flow greeks, level records and the proxy-to-future scale.
//
// Units: prices in the chain's own price space (for the proxy chain, ETF dollars), T in years,
// volatility an annualised decimal (0.20 is 20 %), rates continuously compounded. Greeks are
// per one unit of the underlying. Dealers are taken to be long every call and short every put;
// dealer gamma is dollar gamma per 1 % move of the underlying. Only the exact text "call"
// selects the call side; every other kind is a put.
//
// Every function here is free of state and safe to call from several threads at once, except
// the downloads, which share one session (see Session).
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "feed/measures/market_records.h"

namespace common {
class Clock;
}
namespace net {
class HttpClient;
class YahooClient;
}  // namespace net

namespace gex {

// ---- Constants --------------------------------------------------------------------------------

inline constexpr double RISK_FREE = 0.043;  // annual, continuously compounded
inline constexpr int CONTRACT = 100;        // units of the underlying per option contract
inline constexpr double BUMP = 0.01;        // the 1 % move of the dollar-gamma unit
inline constexpr double INV_SQRT_2PI = 0.3989422804014327;
inline constexpr int HORIZON_DAYS = 60;     // largest days to expiry kept in a chain
inline constexpr std::string_view TICKER = "QQQ";  // underlying of the proxy chain

// The delayed-quotes document of one underlying; {sym} is the ticker, percent-encoded.
inline constexpr std::string_view CBOE =
    "https://cdn.cboe.com/api/global/delayed_quotes/options/{sym}.json";
// The option-symbol pattern, searched at the end of the symbol: expiry YYMMDD, right, strike x 1000.
inline constexpr std::string_view OCC = R"((\d{6})([CP])(\d{8})$)";
inline constexpr std::string_view USER_AGENT = "Mozilla/5.0";  // on every request of the session
inline constexpr double CHAIN_TIMEOUT_S = 25.0;
// The market-history service of the proxy-to-future scale.
inline constexpr std::string_view YAHOO = "https://query1.finance.yahoo.com";

// ---- Element-wise arguments -------------------------------------------------------------------

// One value for every element, or one value per element. Arrays combine element by element and
// must have equal lengths; a single value applies to every element. A view: it does not own an
// array, so it lives only for the call it is passed to.
class Elems {
public:
    Elems(double v) : v_(v) {}  // NOLINT(google-explicit-constructor)
    Elems(std::span<const double> a) : p_(a.data()), n_(a.size()), array_(true) {}  // NOLINT
    Elems(const std::vector<double>& a) : Elems(std::span<const double>(a)) {}      // NOLINT

    bool is_array() const { return array_; }
    std::size_t size() const { return array_ ? n_ : 1; }
    double operator[](std::size_t i) const { return array_ ? p_[i] : v_; }

private:
    const double* p_ = nullptr;
    std::size_t n_ = 0;
    double v_ = 0.0;
    bool array_ = false;
};

// ---- Black-Scholes kernels (no dividends) -----------------------------------------------------

// A term is masked ("bad") where T <= 0, sigma <= 0 or K <= 0; NaN never sets the mask.
// Masked elements give 0.0 from every greek and NaN d1 and d2.

double _norm_pdf(double x);
std::vector<double> _norm_pdf(std::span<const double> x);

struct D1D2Value {
    double d1;
    double d2;
    bool bad;
};
struct D1D2 {
    std::vector<double> d1;
    std::vector<double> d2;
    std::vector<bool> bad;
};
D1D2Value _d1d2(double S, double K, double T, double sigma, double r = RISK_FREE);
D1D2 _d1d2(Elems S, Elems K, Elems T, Elems sigma, double r = RISK_FREE);

double bs_gamma(double S, double K, double T, double sigma, double r = RISK_FREE);
std::vector<double> bs_gamma(Elems S, Elems K, Elems T, Elems sigma, double r = RISK_FREE);

double bs_delta(double S, double K, double T, double sigma, std::string_view kind,
                double r = RISK_FREE);
std::vector<double> bs_delta(Elems S, Elems K, Elems T, Elems sigma, std::string_view kind,
                             double r = RISK_FREE);
std::vector<double> bs_delta(Elems S, Elems K, Elems T, Elems sigma,
                             std::span<const std::string> kind, double r = RISK_FREE);

// d(delta)/d(sigma), per 1.00 of sigma; the same for calls and puts.
double bs_vanna(double S, double K, double T, double sigma, double r = RISK_FREE);
std::vector<double> bs_vanna(Elems S, Elems K, Elems T, Elems sigma, double r = RISK_FREE);

// +d(delta)/dT, per year of T: positive when delta falls as expiry approaches.
double bs_charm(double S, double K, double T, double sigma, double r = RISK_FREE);
std::vector<double> bs_charm(Elems S, Elems K, Elems T, Elems sigma, double r = RISK_FREE);

// One option's price; 0.0 when T <= 0, sigma <= 0 or K <= 0 (never the intrinsic value).
double bs_price(double S, double K, double T, double sigma, std::string_view kind,
                double r = RISK_FREE);

// ---- Implied volatility -----------------------------------------------------------------------

// Element-wise price with a caller-computed discount factor disc = exp(-r T); no guard, so a
// masked element comes out infinite or NaN. is_call: 1 for a call, 0 for a put.
std::vector<double> _bs_price_vec(Elems S, std::span<const double> K, std::span<const double> T,
                                  std::span<const double> sigma,
                                  std::span<const std::uint8_t> is_call,
                                  std::span<const double> disc, double r = RISK_FREE);

// Whole-chain solver: a fixed bisection of `iters` steps on [lo, hi] for every element at once.
// NaN where the quote is not above its discounted intrinsic value plus 0.0001, lies at or outside
// the model prices of the band's ends, or T <= 0 or K <= 0. S is one spot or one per element.
std::vector<double> implied_vol_vec(std::span<const double> price, Elems S,
                                    std::span<const double> K, std::span<const double> T,
                                    std::span<const std::uint8_t> is_call, double r = RISK_FREE,
                                    double lo = 0.005, double hi = 5.0, int iters = 42);

// Scalar solver: Newton from 0.3 (at most 20 steps), then a 60-step bisection on [0.005, 5.0]
// when Newton leaves its band or stalls. nullopt where the quote has no volatility in the band.
std::optional<double> bs_iv(double price, double S, double K, double T, std::string_view kind,
                            double r = RISK_FREE);

// ---- Option-chain table -----------------------------------------------------------------------

// One row per option, columns as parallel arrays. kind is "call" or "put"; T is
// max(days to expiry, 0.5) / 365; cgamma and vol are 0.0 where the source gives none (always in
// tables built from live quotes). exp is present only when the builder was asked for it (and in
// downloaded tables, where it holds the ISO expiry date of each option).
struct OptionChainTable {
    std::vector<double> strike;
    std::vector<std::string> kind;
    std::vector<double> oi;
    std::vector<double> iv;
    std::vector<double> T;
    std::vector<double> cgamma;
    std::vector<double> vol;
    std::optional<std::vector<std::string>> exp;

    std::size_t size() const { return strike.size(); }
    bool empty() const { return strike.empty(); }
    // Throws std::invalid_argument when the columns differ in length.
    void validate() const;
};

// One live option quote, the bridge client's own record (an undated quote has exp "").
using ChainRow = bridge_feed::ChainRow;

// Fallback open interest for quotes that carry none. Entries are keyed by (expiry, strike, kind);
// a quote whose expiry has no entry falls back to (strike, kind) only when exactly one source
// entry has that strike and kind, so one expiry's open interest is never stamped on another.
// Strikes match by numeric equality; non-finite strikes are not stored.
class OiMap {
public:
    // exp: expiry text (parsed as a date; unparsable or absent text leaves only the
    // strike-and-kind entry). kind: "call" or "put". An absent oi counts as missing.
    void add(const std::optional<std::string>& exp, double strike, std::string_view kind,
             std::optional<double> oi);
    std::optional<double> lookup(const std::optional<std::string>& exp, double strike,
                                 std::string_view kind) const;
    bool empty() const { return by_strike_.empty(); }

private:
    struct Loose {
        std::optional<double> oi;
        int count = 0;
    };
    std::map<std::tuple<std::int64_t, double, std::string>, std::optional<double>> exact_;
    std::map<std::pair<double, std::string>, Loose> by_strike_;
};

// An OiMap from every row (exp when the table has it, strike, kind, oi) of a chain table.
OiMap oi_map_from_table(const OptionChainTable& table);

struct QuoteTableOptions {
    const OiMap* oi_map = nullptr;               // absent: no fallback
    int horizon = HORIZON_DAYS;                  // largest days to expiry kept (inclusive)
    std::optional<double> max_spread_frac = std::nullopt;  // absent: no spread filter
    bool keep_exp = false;                       // add the exp column
    const common::Clock* clock = nullptr;        // today's local date; the system clock if null
};

// The table from live quotes, rows in input order: dated against the local calendar day, mid =
// (bid + ask) / 2, open interest filled from the map where the row has none, unusable quotes
// dropped, and the volatility of every remaining quote solved in one implied_vol_vec call.
OptionChainTable chain_df_from_quotes(std::span<const ChainRow> rows, double spot,
                                      const QuoteTableOptions& opt = {});

// Parses "YYYY-MM-DD", optionally followed by "T" or " " and "HH:MM[:SS[.fff]]", into days since
// 1970-01-01 (the time of day never changes the calendar-day count). nullopt otherwise.
std::optional<std::int64_t> parse_expiry_days(std::string_view text);
// Days since 1970-01-01 of the machine's local calendar date at an epoch.
std::int64_t local_day_number(double epoch);

// ---- Dealer gamma -----------------------------------------------------------------------------

// A row whose strike, T or iv is not above 0 is excluded, as is a row whose strike, T, iv or oi
// is not finite: it adds nothing anywhere and has signed_gex 0.0.

// Per row: sign x gamma x oi x CONTRACT x spot^2 x BUMP (dealer dollar gamma per 1 %).
std::vector<double> signed_gex(double spot, const OptionChainTable& df);
// Net dealer gamma at each trial spot, every option keeping its own iv and T.
std::vector<double> total_gex_curve(std::span<const double> spots, const OptionChainTable& df,
                                    double r = RISK_FREE);
// The linearly interpolated zero crossing nearest spot; the lower one on equal distance.
std::optional<double> _nearest_crossing(std::span<const double> grid, std::span<const double> tot,
                                        double spot);
// Coarse sweep over spot x (1 -/+ span), then a fine sweep over the sign-change interval whose
// middle is nearest spot. nullopt when the net exposure does not change sign in the band.
std::optional<double> gamma_flip(double spot, const OptionChainTable& df, double span = 0.15,
                                 int coarse = 61, int fine = 41);

// ---- Dealer-flow greeks -----------------------------------------------------------------------

struct DealerFlowRead {
    double dex = 0.0;  // net dealer delta exposure, dollars
    double vex = 0.0;  // net dealer vanna exposure, dollars per 1.00 of iv
    double cex = 0.0;  // net dealer charm exposure, dollars per year
    double dex_n = 0.0;  // tilts: net / gross, in [-1, 1]
    double vex_n = 0.0;
    double cex_n = 0.0;
    double flow_lean = 0.0;  // 0.5 vex_n + 0.5 cex_n, clipped to [-1, 1]
};

DealerFlowRead dealer_flow(double spot, const OptionChainTable& df);

// ---- Levels -----------------------------------------------------------------------------------

// Every price in the chain's own price space. levels_from_df leaves call_wall2 and put_wall2
// empty; compute fills them. Ties go to the lowest strike.
struct GexLevels {
    double spot = 0.0;
    double total = 0.0;                // net dealer dollar gamma per 1 %, all options
    std::optional<double> flip;        // empty when the curve keeps its sign within spot +/- 15 %
    std::optional<double> call_wall;   // strike above spot with the largest net gamma
    std::optional<double> call_wall2;  // the runner-up above spot
    std::optional<double> put_wall;    // strike below spot with the most negative net gamma
    std::optional<double> put_wall2;   // the runner-up below spot
    double hvl = 0.0;                  // strike with the largest absolute net gamma
};

// Net dealer gamma per strike (calls and puts of every expiry together), strikes ascending.
// Rows whose strike is not finite are left out.
using ByStrike = std::map<double, double>;
ByStrike gex_by_strike(double spot, const OptionChainTable& df);
// The grouping itself, from one value per row: a row whose value is not finite adds nothing.
ByStrike net_by_strike(std::span<const double> strikes, std::span<const double> per_row);

// The wall rule over a run of strikes: the strike of the largest (smallest, largest absolute) net
// gamma, the lowest strike on ties; empty on an empty run.
enum class Extreme { largest, smallest, largest_abs };
std::optional<double> extreme_strike(ByStrike::const_iterator first, ByStrike::const_iterator last,
                                     Extreme which);

// The walls by that rule: call above spot (largest), put below it (smallest), each runner-up with
// its wall left out (empty with fewer than two strikes on the side), hvl anywhere (largest absolute).
struct Walls {
    std::optional<double> call, call2, put, put2, hvl;
};
Walls walls_of(const ByStrike& bs, double spot);

// The level rules on any chain table. Throws std::runtime_error on a table without strikes.
GexLevels levels_from_df(double spot, const OptionChainTable& df);

// Every member may be missing; readers take each with a default.
struct GexAdvanced {
    std::optional<double> gamma_intensity;  // net / gross per-strike gamma, in [-1, 1]
    std::optional<double> pin_strength;     // sum of squared shares of absolute gamma
    std::optional<double> gamma_com;        // strikes weighted by absolute gamma
    std::optional<double> gravity_pts;      // gamma_com - spot
    std::optional<double> wall_dom_call;    // largest / second largest above spot; 9.9 if not positive
    std::optional<double> wall_dom_put;     // smallest / second smallest below spot; 9.9 if not negative
    std::optional<double> gamma_range_pts;  // distance between the low and high of cumulative gamma
};

// From a per-strike series when given (df is then not read), else from the table. Never throws:
// a failing step leaves the members set before it.
GexAdvanced gex_advanced(double spot, const OptionChainTable& df, const ByStrike* by_strike = nullptr);

// ---- Delayed-quotes download, proxy scale and the level report --------------------------------

struct OccSymbol {
    std::int64_t expiry_days;  // days since 1970-01-01
    bool call;
    double strike;
};
// The option symbol's last fifteen characters as OCC; nullopt when they do not match or name no
// calendar date.
std::optional<OccSymbol> parse_occ(std::string_view symbol);

// One delayed-quotes document to (spot, table), options dated against `today` (days since
// 1970-01-01). Rows keep the document's order; the exp column holds each option's ISO expiry.
// Throws on malformed JSON, a missing member, a non-number, no spot, or when no option is usable
// ("No usable options returned by CBOE").
std::pair<double, OptionChainTable> parse_chain_document(std::string_view body, int horizon,
                                                         std::int64_t today);

// (NQ close / QQQ close, NQ close), or both empty when either close cannot be had.
struct ScalePair {
    std::optional<double> scale;
    std::optional<double> nq;
};

// Where the session's requests go. Only tests point these elsewhere.
struct SessionEndpoints {
    std::string cboe = std::string(CBOE);
    std::string yahoo = std::string(YAHOO);
    double timeout_s = CHAIN_TIMEOUT_S;
};

// The module's one HTTP session, with its User-Agent, reused by every download. Calls from
// several threads are serialised on the connection.
class Session {
public:
    explicit Session(SessionEndpoints endpoints = {}, const common::Clock* clock = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The delayed chain of a ticker (letters, digits, '.', '^', '-'; at most 16, else
    // std::invalid_argument). Network failures throw net::NetError.
    std::pair<double, OptionChainTable> fetch_chain(std::string_view ticker, int horizon);
    // The level rules on the downloaded chain, with the second walls.
    GexLevels compute(std::string_view ticker = TICKER, int horizon = HORIZON_DAYS);
    // From the one-day daily history of "NQ=F" and "QQQ"; silent on every failure.
    ScalePair nq_scale();

    const common::Clock& clock() const { return *clock_; }

private:
    SessionEndpoints endpoints_;
    const common::Clock* clock_;
    std::unique_ptr<net::HttpClient> http_;
    std::unique_ptr<net::YahooClient> yahoo_;
};

// The process-wide session, created at first use and never destroyed.
Session& session();
std::pair<double, OptionChainTable> fetch_chain(std::string_view ticker, int horizon);
GexLevels compute(std::string_view ticker = TICKER, int horizon = HORIZON_DAYS);
ScalePair nq_scale();

// The console level report of compute's levels at the local time `now`.
std::string format_report(const GexLevels& lv, const ScalePair& scale, double now);
// compute, nq_scale, then the report on out. On a failure of compute: one error line on err and
// exit status 1, nothing on out.
int run_report(Session& s, std::ostream& out, std::ostream& err);

}  // namespace gex
