/*
 * Turns a list of daily closes into a trend reading and a range of volatility-driven flows.
 * CTAProxy::compute checks the cache file's age at intervals, downloads through the injected
 * source when it is stale, and reads the file when no closes are in memory. VolControl refers to
 * the proxy and uses the same closes without loading them, so the proxy's compute has to run
 * first. A failed download leaves the closes already held in place.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <span>
#include <string>

#include "common/atomic_file.h"
#include "common/csv.h"
#include "common/json.h"
#include "common/format.h"
#include "common/numeric.h"
#include "engines/due_flows/due_flows.h"
#include "engines/due_flows/numbers.h"
#include "net/tarsel_net.h"

namespace due_flows {

namespace {

// 260 closes give 259 returns: enough for the 252-return spread and for the longest lookback,
// which reaches back to closes[n - 253].
constexpr std::size_t MIN_CLOSES = 260;
constexpr double CHECK_EVERY_S = 21600.0;  // six hours between freshness checks
constexpr double CACHE_MAX_AGE_S = 72000.0;  // a cache older than 20 hours is refreshed
constexpr std::size_t VOL_MIN_CLOSES = 60;
constexpr std::size_t VOL_WINDOW = 21;

// Closes are prices: a value that is not finite or outside the market's band spoils the whole list.
bool usable_close(double c, const tarsel_instruments::PlausibleBand& band) { return std::isfinite(c) && band.price_ok(c); }

std::vector<double> log_returns(const std::vector<double>& closes) {
    std::vector<double> r;
    if (closes.size() < 2) return r;
    r.reserve(closes.size() - 1);
    for (std::size_t i = 1; i < closes.size(); ++i) r.push_back(std::log(closes[i]) - std::log(closes[i - 1]));
    return r;
}

double file_age_s(const std::filesystem::path& p, double now) {
    using namespace std::chrono;
    const auto mtime = std::filesystem::last_write_time(p);  // throws when it vanished meanwhile
    const auto sys = file_clock::to_sys(mtime);
    return now - duration<double>(sys.time_since_epoch()).count();
}

}  // namespace

HistorySource yahoo_history(std::string base, double timeout_s) {
    return [base = std::move(base), timeout_s](std::string_view symbol) {
        // One shared client: its connection is reused and every request has a time-out.
        static net::HttpClient http({.user_agent = "Mozilla/5.0"});
        net::YahooClient yahoo(http, base, timeout_s);
        return yahoo.daily_closes(symbol, "2y");
    };
}

CTAProxy::CTAProxy(const Frame& f, HistorySource source) : frame_(f), source_(std::move(source)) {}

void CTAProxy::_load_cache() {
    try {
        common::CsvTable t;
        try {
            t = common::read_csv(frame_.settings.DAILY_CACHE, DAILY_CACHE_CAP);
        } catch (const common::FileTooLarge& e) {
            // Set aside, so the next check finds no cache and downloads a fresh one.
            common::keep_unreadable_aside(frame_.settings.DAILY_CACHE, e.what(), tell);
            // Rethrown to the outer handler, which empties closes as for any other read failure.
            throw;
        }
        const int col = t.column("close");
        if (col < 0) {
            closes.clear();
            return;
        }
        std::vector<double> out;
        out.reserve(t.rows.size());
        for (const auto& row : t.rows) {
            if (row.empty() || (row.size() == 1 && row[0].empty())) continue;  // an empty line
            // A short row drops the whole list, as a bad close does: skipping it would turn a
            // two-day move into one daily return.
            if (static_cast<std::size_t>(col) >= row.size()) {
                closes.clear();
                return;
            }
            const auto v = detail::decimal_number(row[col]);
            if (!v || !usable_close(*v, frame_.settings.band)) {
                closes.clear();
                return;
            }
            out.push_back(*v);
        }
        closes = std::move(out);
    } catch (const std::exception&) {
        closes.clear();
    }
}

void CTAProxy::_refresh() {
    try {
        std::vector<double> got = source_(frame_.settings.flow_ticker);
        if (got.size() < MIN_CLOSES) return;
        // The checks come before the write and the write before the assignment, so a bad list or a
        // failed write leaves closes as they were.
        for (double c : got)
            if (!usable_close(c, frame_.settings.band)) return;
        std::string text = common::csv_row({"close"});
        for (double c : got) text += common::csv_row({common::shortest_repr(c)});
        // Written whole or not at all: a cut-off cache with a fresh time would blank both
        // readings for most of a day.
        common::atomic_write(frame_.settings.DAILY_CACHE, text);
        closes = std::move(got);
    } catch (...) {
        // A failed download or write changes nothing.
    }
}

std::optional<CtaRead> CTAProxy::compute() {
    const double mono = frame_.clock->monotonic();
    if (!_t || mono - *_t > CHECK_EVERY_S) {
        _t = mono;  // before any access, so a failure is retried only at the next check
        const auto& cache = frame_.settings.DAILY_CACHE;
        // File times are wall-clock times, so the age is taken from now(); the interval above runs
        // on the monotonic clock.
        const bool stale = !std::filesystem::exists(cache) || file_age_s(cache, frame_.clock->now()) > CACHE_MAX_AGE_S;
        if (stale) _refresh();
        // Closes in memory take precedence over the file. With none, even a stale file serves
        // after a failed refresh.
        if (closes.empty()) _load_cache();
    }
    if (closes.size() < MIN_CLOSES) return std::nullopt;
    const std::vector<double> r = log_returns(closes);
    const std::span<const double> last252(r.data() + r.size() - 252, 252);
    const double sd = common::stdev(last252, 0);
    if (!(sd > 0.0) || !std::isfinite(sd)) return std::nullopt;

    CtaRead out;
    double sum = 0.0;
    const std::size_t n = closes.size();
    for (std::size_t i = 0; i < CTA_LOOKBACKS.size(); ++i) {
        const int k = CTA_LOOKBACKS[i];
        // Scales the k-day log return by the spread expected over k days: with sd 0.01, a 20-day
        // return of 0.06 gives 0.06 / (0.01 * 4.47), about 1.34.
        const double ret = std::log(closes[n - 1] / closes[n - 1 - static_cast<std::size_t>(k)]);
        double z = ret / (sd * std::sqrt(static_cast<double>(k)));
        z = std::max(-3.0, std::min(3.0, z));
        sum += z;
        out.parts[i] = {k, common::round_to(z, 2)};
    }
    const double z = sum / static_cast<double>(CTA_LOOKBACKS.size());
    // The unrounded mean picks the side: 0.504 is LONG although z then reads 0.5.
    out.pos = z > 0.5 ? "LONG" : z < -0.5 ? "SHORT" : "NEUTRAL";
    out.z = common::round_to(z, 2);
    return out;
}

std::optional<VolControlRange> VolControl::compute() const {
    const std::vector<double>& closes = _cta.closes;
    if (closes.size() < VOL_MIN_CLOSES) return std::nullopt;
    // closes is a public field, so its values may not have passed the proxy's own checks.
    for (double c : closes)
        if (!usable_close(c, _cta.frame().settings.band)) return std::nullopt;
    const std::vector<double> r = log_returns(closes);
    const double ann = std::sqrt(252.0);
    const std::span<const double> now_w(r.data() + r.size() - VOL_WINDOW, VOL_WINDOW);
    // The same length one return earlier; the two windows share 20 returns.
    const std::span<const double> prev_w(r.data() + r.size() - VOL_WINDOW - 1, VOL_WINDOW);
    const double rv_now = common::stdev(now_w, 0) * ann;
    const double rv_prev = common::stdev(prev_w, 0) * ann;
    if (!(rv_now > 0.0) || !(rv_prev > 0.0)) return std::nullopt;

    constexpr double target = 0.12, cap = 1.0;
    // Exposure is target over volatility, at most 1. A rise from 0.20 to 0.24 cuts it from 0.6 to
    // 0.5; spread over 2.5 days that is -0.04 a day, or -6000 and -16000 million for the two asset
    // figures. With a negative change the larger figure gives the lower bound, hence the min and
    // max below.
    const double d_expo = std::min(target / rv_now, cap) - std::min(target / rv_prev, cap);
    const double per_day = d_expo / VOLCTL_SPREAD_D;
    const double a = VOLCTL_AUM_B.first * 1000.0 * per_day;
    const double b = VOLCTL_AUM_B.second * 1000.0 * per_day;
    VolControlRange out;
    out.lo = common::round_to(std::min(a, b), 0);
    out.hi = common::round_to(std::max(a, b), 0);
    out.rv = common::round_to(rv_now, 3);
    out.d_rv = common::round_to(rv_now - rv_prev, 4);
    return out;
}

}  // namespace due_flows
