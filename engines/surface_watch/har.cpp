// HAR forecast of realised volatility from desk 1's one-minute closes.
#include <Eigen/Dense>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/format.h"
#include "common/usable.h"
#include "engines/surface_watch/surface_watch.h"
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace surface_watch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr int FIRST_SLOT = (9 * 60 + 30) / 5;  // 09:30-09:34
constexpr int LAST_SLOT = (16 * 60) / 5;       // 16:00 alone
constexpr int N_SLOTS = LAST_SLOT - FIRST_SLOT + 1;
constexpr std::size_t MIN_SLOTS = 70;
constexpr std::size_t MIN_DISTINCT = 10;
constexpr double YEAR_SESSIONS = 252.0;
constexpr std::size_t MIN_SESSIONS = 4;
constexpr std::size_t WEEK = 5;
constexpr std::size_t MONTH = 22;
constexpr double RV_F_LO = 0.05;
constexpr double RV_F_HI = 0.8;

// A close the forecast cannot use as a number at all; passes out of compute.
class BarCloseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int two_digits(std::string_view s, std::size_t at) {
    const char a = s[at], b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

// Machine-local stamps to epoch seconds, converting each distinct hour once: within one local
// hour the offset from UTC does not change, so minutes and seconds add on directly.
class StampHours {
public:
    std::optional<double> epoch(std::string_view ts) {
        if (ts.size() < 19) return std::nullopt;
        const std::string_view s = ts.substr(0, 19);
        if (s[13] != ':' || s[16] != ':') return std::nullopt;
        const int mi = two_digits(s, 14), se = two_digits(s, 17);
        if (mi < 0 || mi > 59 || se < 0 || se > 59) return std::nullopt;
        const std::string_view hour = s.substr(0, 13);
        if (hour != last_key_) {
            auto it = seen_.find(std::string(hour));
            if (it == seen_.end())
                it = seen_.emplace(std::string(hour), common::parse_local_stamp(std::string(hour) + ":00:00")).first;
            last_key_ = it->first;
            last_base_ = it->second;
        }
        if (!last_base_) return std::nullopt;
        return *last_base_ + mi * 60 + se;
    }

private:
    std::unordered_map<std::string, std::optional<double>> seen_;
    std::string last_key_;
    std::optional<double> last_base_;
};

// New York wall fields of epochs, looking the zone up once per UTC hour (the zone's offset
// changes only on whole UTC hours).
class EtHours {
public:
    explicit EtHours(const EtClock& et) : et_(&et) {}
    struct Fields {
        std::int64_t day;  // days since 1970-01-01
        int minute_of_day;
    };
    Fields at(double epoch) {
        const auto whole = static_cast<std::int64_t>(std::floor(epoch));
        const std::int64_t hour = floor_div(whole, 3600);
        if (!have_ || hour != hour_) {
            offset_ = et_->at(static_cast<double>(hour * 3600)).utc_offset_s;
            hour_ = hour;
            have_ = true;
        }
        const std::int64_t local = whole + offset_;
        const std::int64_t day = floor_div(local, 86400);
        return {day, static_cast<int>((local - day * 86400) / 60)};
    }

private:
    static std::int64_t floor_div(std::int64_t a, std::int64_t b) {
        std::int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    }
    const EtClock* et_;
    bool have_ = false;
    std::int64_t hour_ = 0;
    int offset_ = 0;
};

using SlotCloses = std::array<double, N_SLOTS>;

double close_of(const SQLite::Column& c) {
    if (c.isInteger() || c.isFloat()) return c.getDouble();
    throw BarCloseError("bars_1m holds a close that is not a number");
}

// Annualised realised volatility of one session, or nothing when it is too thin.
std::optional<double> session_rv(const SlotCloses& slots) {
    std::vector<double> closes;
    closes.reserve(N_SLOTS);
    for (double c : slots)
        if (!std::isnan(c)) closes.push_back(c);
    if (closes.size() < MIN_SLOTS) return std::nullopt;
    std::vector<double> distinct = closes;
    std::sort(distinct.begin(), distinct.end());
    if (static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin()) < MIN_DISTINCT)
        return std::nullopt;
    double var = 0.0;
    for (std::size_t i = 1; i < closes.size(); ++i) {
        const double r = std::log(closes[i]) - std::log(closes[i - 1]);
        var += r * r;
    }
    return std::sqrt(var / (1.0 - OVN_VAR_SHARE) * YEAR_SESSIONS);
}

double mean_tail(const std::vector<double>& v, std::size_t end, std::size_t window) {
    const std::size_t from = end > window ? end - window : 0;
    return std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(end),
                           0.0) /
           static_cast<double>(end - from);
}

// Minimum-norm least squares; singular values at or below eps x max(rows, cols) x the largest
// count as zero. Empty when the solve gives a non-finite weight.
std::optional<std::array<double, 4>> fit_har(const std::vector<double>& v) {
    const std::size_t n = v.size();
    const auto rows = static_cast<Eigen::Index>(n - MONTH - 1);
    Eigen::MatrixXd a(rows, 4);
    Eigen::VectorXd b(rows);
    Eigen::Index r = 0;
    for (std::size_t i = MONTH; i + 1 < n; ++i, ++r) {
        a(r, 0) = 1.0;
        a(r, 1) = v[i];
        a(r, 2) = mean_tail(v, i + 1, WEEK);
        a(r, 3) = mean_tail(v, i + 1, MONTH);
        b(r) = v[i + 1];
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    svd.setThreshold(std::numeric_limits<double>::epsilon() * static_cast<double>(std::max<Eigen::Index>(rows, 4)));
    const Eigen::VectorXd x = svd.solve(b);
    std::array<double, 4> w{};
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(x(i))) return std::nullopt;
        w[static_cast<std::size_t>(i)] = x(i);
    }
    return w;
}

}  // namespace

HARRV::HARRV(std::filesystem::path store, EtClock et, tarsel_instruments::PlausibleBand band)
    : store_(std::move(store)), et_(std::move(et)), band_(band) {}

void HARRV::_load() {
    std::map<std::int64_t, SlotCloses> sessions;  // New York day -> slot closes
    const double now = et_.clock().now();
    StampHours stamps;
    EtHours eastern(et_);
    try {
        const auto conn = tarsel_sqlite::open_read_only(store_, HAR_BUSY_TIMEOUT_MS);
        SQLite::Statement q(conn->database(), "SELECT ts, c FROM bars_1m ORDER BY id");
        while (q.executeStep()) {
            const SQLite::Column ts = q.getColumn(0);
            if (!ts.isText()) continue;
            const auto epoch = stamps.epoch(ts.getString());
            // A bar stamped ahead of the clock has not happened: unreadable, as a bad stamp is.
            if (!common::usable_stamp(epoch, now, common::CLOCK_CHANGE_LEAD_S)) continue;
            EtHours::Fields et;
            try {
                et = eastern.at(*epoch);
            } catch (const std::out_of_range&) {
                continue;  // a year the calendar cannot hold
            }
            if (et.minute_of_day < 9 * 60 + 30 || et.minute_of_day > 16 * 60) continue;
            const double c = close_of(q.getColumn(1));
            auto it = sessions.find(et.day);
            if (it == sessions.end()) {
                SlotCloses empty;
                empty.fill(kNaN);
                it = sessions.emplace(et.day, empty).first;
            }
            // A close outside the market's band (non-finite included) is no price: the slot stays
            // empty. The band lies above 0, so every close kept has a logarithm.
            it->second[static_cast<std::size_t>(et.minute_of_day / 5 - FIRST_SLOT)] = band_.price_ok(c) ? c : kNaN;
        }
    } catch (const SQLite::Exception&) {
        return;
    }
    sessions.erase(common::days_from_civil(et_.now().date));

    std::vector<SessionRv> out;
    for (const auto& [day, slots] : sessions) {
        const common::CivilDate date = common::civil_from_days(day);
        if (common::weekday_of(date) >= 5) continue;
        if (const auto rv = session_rv(slots)) out.push_back({common::iso_date(date), *rv});
    }
    rv_ = std::move(out);
}

std::optional<HarForecast> HARRV::compute() {
    const double now = et_.clock().now();
    if (now - t_ > HAR_RELOAD_S) {
        t_ = now;
        _load();
    }
    const std::size_t n = rv_.size();
    if (n < MIN_SESSIONS) return std::nullopt;
    std::vector<double> v;
    v.reserve(n);
    for (const auto& s : rv_) v.push_back(s.rv);
    const double rv_d = v[n - 1];
    const double rv_w = mean_tail(v, n, WEEK);
    const double rv_m = mean_tail(v, n, MONTH);

    std::array<double, 4> w = HAR_PRIORS;
    std::string prefix = "WARMING n=";
    if (n >= static_cast<std::size_t>(HAR_MIN_SESS)) {
        if (const auto fit = fit_har(v)) {
            w = *fit;
            prefix = "OLS n=";
        } else {
            prefix = "PRIOR n=";
        }
    }
    mode_ = prefix + std::to_string(n) + " cal";
    const double f = std::min(std::max(w[0] + w[1] * rv_d + w[2] * rv_w + w[3] * rv_m, RV_F_LO), RV_F_HI);
    return HarForecast{common::round_to(f, 4), common::round_to(rv_d, 4), mode_};
}

}  // namespace surface_watch
