// The delayed-quotes chain download, the module's session and the proxy-to-future scale.
#include <cmath>
#include <stdexcept>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/json.h"
#include "gamma/gex.h"
#include "net/tarsel_net.h"

namespace gex {

namespace {

// Turns a ticker into a spot price and an option-chain table, and derives the ratio that carries
// proxy prices over to the future. A chain download checks the ticker, places it in the address,
// fetches the document and hands the body to the parser with today's local day number. The parser
// itself reads no clock and no network, so the same body, horizon and day give the same table. The
// free functions at the end forward to one process-wide session and share its connection. Chain
// failures reach the caller as exceptions, while the scale turns them into an empty pair.
constexpr std::size_t kMaxTicker = 16;

// Tickers go into the address: only the characters a symbol has, then percent-encoded.
std::string encoded_ticker(std::string_view t) {
    // The empty ticker has to fail here, as the loop below would find no character to reject.
    bool ok = !t.empty() && t.size() <= kMaxTicker;
    for (const char c : t)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '^' || c == '-');
    if (!ok) throw std::invalid_argument("invalid ticker: \"" + std::string(t) + "\"");
    return net::percent_encode(t);
}

std::string chain_url(const std::string& tmpl, std::string_view ticker) {
    std::string url = tmpl;
    const auto at = url.find("{sym}");
    if (at == std::string::npos) throw std::logic_error("delayed-quotes address lacks {sym}");
    // 5 is the length of "{sym}"; only the first occurrence is replaced.
    url.replace(at, 5, encoded_ticker(ticker));
    return url;
}

// A member read as a number; missing, null, zero or not finite count as 0.
double number_or_zero(const common::JsonValue& obj, std::string_view key) {
    const auto v = common::opt_number(obj, key);
    return (v && std::isfinite(*v)) ? *v : 0.0;
}

// Does no bounds check: the caller must ensure pos + n <= s.size(), as parse_occ does with its
// length test. On failure out holds the digits read so far.
bool digit_run(std::string_view s, std::size_t pos, std::size_t n, std::int64_t& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<OccSymbol> parse_occ(std::string_view s) {
    if (s.size() < 15) return std::nullopt;
    // Counting from the end allows a root of any length: "QQQ250117C00450000" has 18 characters,
    // so the date starts at 3, the right is at 9 and the strike starts at 10.
    const std::size_t at = s.size() - 15;
    std::int64_t yymmdd = 0, strike = 0;
    if (!digit_run(s, at, 6, yymmdd) || (s[at + 6] != 'C' && s[at + 6] != 'P') ||
        !digit_run(s, at + 7, 8, strike))
        return std::nullopt;
    // Two-digit years all fall in 2000 to 2099; 250117 splits into 2025, 1 and 17.
    const int y = 2000 + static_cast<int>(yymmdd / 10000);
    const int m = static_cast<int>(yymmdd / 100 % 100);
    const int d = static_cast<int>(yymmdd % 100);
    const std::string iso = common::iso_date({y, m, d});
    const auto days = parse_expiry_days(iso);  // validates the calendar date
    if (!days) return std::nullopt;
    // The strike is in thousandths: 00450000 becomes 450.0.
    return OccSymbol{*days, s[at + 6] == 'C', static_cast<double>(strike) / 1000.0};
}

std::pair<double, OptionChainTable> parse_chain_document(std::string_view body, int horizon,
                                                         std::int64_t today) {
    const common::JsonDocument doc = common::parse_json(body);
    const common::JsonValue& data = common::get_object(doc, "data");
    double spot = number_or_zero(data, "current_price");
    // Zero also stands for a missing or null current price, so each of these falls back to the
    // close, which is required.
    if (spot == 0.0) {
        spot = common::get_number(data, "close");
        if (!std::isfinite(spot)) throw common::JsonError("delayed quotes: close is not finite");
    }

    OptionChainTable t;
    // The column must exist before the loop, which appends through the optional.
    t.exp.emplace();
    const common::JsonValue& options = common::get_array(data, "options");
    for (const common::JsonValue& el : options.GetArray()) {
        const std::string sym = common::get_string(el, "option");
        const auto occ = parse_occ(sym);
        if (!occ) continue;
        const std::int64_t dte = occ->expiry_days - today;
        const double oi = number_or_zero(el, "open_interest");
        const double iv = number_or_zero(el, "iv");
        // A row without open interest or iv reads as 0 and is dropped here, while a missing gamma
        // or volume is kept as 0. Every append comes after this test, which keeps the columns
        // equal in length.
        if (dte < 0 || dte > horizon || oi <= 0.0 || iv <= 0.0) continue;
        t.strike.push_back(occ->strike);
        t.kind.emplace_back(occ->call ? "call" : "put");
        t.oi.push_back(oi);
        t.iv.push_back(iv);
        // On expiry day dte is 0 and T becomes 0.5 / 365, about 0.00137; a T of 0 would exclude
        // the row from the exposure sums.
        t.T.push_back(std::max(static_cast<double>(dte), 0.5) / 365.0);
        t.cgamma.push_back(number_or_zero(el, "gamma"));
        t.vol.push_back(number_or_zero(el, "volume"));
        t.exp->push_back(common::iso_date(common::civil_from_days(occ->expiry_days)));
    }
    if (t.empty()) throw std::runtime_error("No usable options returned by CBOE");
    return {spot, std::move(t)};
}

// ---- Session ----------------------------------------------------------------------------------

Session::Session(SessionEndpoints endpoints, const common::Clock* clock)
    : endpoints_(std::move(endpoints)), clock_(clock ? clock : &common::system_clock()) {
    // Created before the Yahoo client, which is constructed from it. The members are declared in
    // the same order, so the Yahoo client is destroyed first.
    http_ = std::make_unique<net::HttpClient>(net::ClientOptions{
        .user_agent = std::string(USER_AGENT), .headers = {}, .timeout_s = endpoints_.timeout_s});
    yahoo_ = std::make_unique<net::YahooClient>(*http_, endpoints_.yahoo, endpoints_.timeout_s);
}

// Defined here because the header only forward-declares the net classes, and unique_ptr needs the
// complete types to delete them.
Session::~Session() = default;

std::pair<double, OptionChainTable> Session::fetch_chain(std::string_view ticker, int horizon) {
    const auto resp = http_->get(chain_url(endpoints_.cboe, ticker), {}, endpoints_.timeout_s);
    // The clock is read after the download, so a request that runs past midnight is dated by the
    // new day.
    return parse_chain_document(resp.body, horizon, local_day_number(clock_->now()));
}

ScalePair Session::nq_scale() {
    try {
        const auto nq = yahoo_->daily_closes("NQ=F", "1d");
        const auto qqq = yahoo_->daily_closes("QQQ", "1d");
        // Rules out back() on an empty history and a division by zero. Closes of 20000 and 500
        // would give a scale of 40.
        if (nq.empty() || qqq.empty() || qqq.back() == 0.0) return {};
        return {nq.back() / qqq.back(), nq.back()};
    } catch (const std::exception&) {
        return {};
    }
}

Session& session() {
    // Initialisation of a local static is thread-safe, so threads racing on the first call still
    // get one session.
    static Session* const s = new Session();  // never destroyed: downloads may outlive main
    return *s;
}

std::pair<double, OptionChainTable> fetch_chain(std::string_view ticker, int horizon) {
    return session().fetch_chain(ticker, horizon);
}

GexLevels compute(std::string_view ticker, int horizon) { return session().compute(ticker, horizon); }

ScalePair nq_scale() { return session().nq_scale(); }

}  // namespace gex
