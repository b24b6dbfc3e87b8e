// The conditional playbook: the present state matched exactly against desk 1's state history.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <SQLiteCpp/Statement.h>

#include "common/format.h"
#include "common/usable.h"
#include "engines/touch_odds/touch_odds.h"

namespace touch_odds {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::optional<double> real_of(const SQLite::Column& c) {
    if (c.isInteger()) return static_cast<double>(c.getInt64());
    if (c.isFloat()) return c.getDouble();
    return std::nullopt;  // NULL, or text that no comparison reads as a number
}

// First position k with v[k] >= x by bisection; v is in id order, which a clock step-back can
// leave out of order, so no standard algorithm's sortedness precondition is relied on.
std::size_t lower_bound_at(const std::vector<double>& v, double x) {
    std::size_t lo = 0, hi = v.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (v[mid] < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::vector<double> forward_moves(const std::vector<double>& ep, const std::vector<double>& px, double h) {
    const std::size_t n = ep.size();
    std::vector<double> out(n, NaN);
    for (std::size_t i = 0; i < n; ++i) {
        const double mark = ep[i] + h;
        const std::size_t idx = lower_bound_at(ep, mark);
        if (idx >= n) continue;
        if (std::fabs(ep[idx] - mark) <= PLAYBOOK_ACCEPT_S) out[i] = px[idx] - px[i];
    }
    return out;
}

// Arithmetic median of a non-empty list, reordering it: the mean of the two middle values for
// an even count.
double median_in_place(std::vector<double>& v) {
    const std::size_t k = v.size() / 2;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1) return *mid;
    const double lower = *std::max_element(v.begin(), mid);
    return (lower + *mid) / 2.0;
}

std::uint32_t packed(const StateCode& c) {
    std::uint32_t u = 0;
    std::memcpy(&u, c.data(), sizeof u);
    return u;
}

// n, med, mad, pup of the finite values of v; nullopt when there are none.
struct Horizon {
    std::int64_t n;
    double med, mad, pup;
};

std::optional<Horizon> horizon_stats(std::vector<double>& v) {
    if (v.empty()) return std::nullopt;
    std::size_t up = 0;
    for (double x : v) up += x > 0.0 ? 1 : 0;
    const double med = median_in_place(v);
    const double share = 100.0 * static_cast<double>(up) / static_cast<double>(v.size());
    for (double& x : v) x = std::fabs(x - med);
    const double mad = median_in_place(v);
    return Horizon{static_cast<std::int64_t>(v.size()), common::round_to(med, 1), common::round_to(mad, 1),
                   common::round_to(share, 0)};
}

}  // namespace

Playbook::Playbook(Settings s, const common::Clock& clock)
    : s_(std::move(s)), clock_(&clock), fallback_(common::TimeZone::fixed(-4 * 3600, "UTC-4")) {}

int Playbook::et_hour(double epoch) const { return s_.ET ? s_.ET->wall(epoch).hour : fallback_.wall(epoch).hour; }

StateCode Playbook::_code(const std::optional<std::string>& regime, std::optional<double> vrp, int et_hour,
                          std::optional<double> flow, double vrp_split) {
    StateCode c{};
    if (regime && regime->size() >= 3) {
        const auto up = [&](std::size_t i) { return std::toupper(static_cast<unsigned char>((*regime)[i])); };
        c[0] = up(0) == 'P' && up(1) == 'O' && up(2) == 'S' ? 1 : 0;
    }
    c[1] = vrp && *vrp >= vrp_split ? 1 : 0;  // NaN compares false
    c[2] = static_cast<std::int8_t>(std::clamp(et_hour / 2, 0, 11));
    c[3] = flow && *flow > 0.0 ? 1 : 0;
    return c;
}

std::string Playbook::cell_text(const StateCode& code) {
    char hour[8];
    std::snprintf(hour, sizeof hour, "%02d", 2 * static_cast<int>(code[2]));
    return std::string(code[0] ? "POS" : "NEG") + "\u00b7" + (code[1] ? "hiV" : "loV") + "\u00b7h" + hour + "\u00b7" +
           (code[3] ? "flow+" : "flow-");
}

void Playbook::_load() {
    const double now = clock_->now();
    std::vector<double> e, p;
    std::vector<StateCode> f;
    std::optional<std::string> bad_px;
    try {
        auto conn = tarsel_sqlite::open_read_only(s_.GEX_STORE);
        SQLite::Statement q(conn->database(),
                            "SELECT ts, px, regime, vrp, cvd FROM state_minutes WHERE px IS NOT NULL ORDER BY id");
        std::string reg;
        while (q.executeStep()) {
            const SQLite::Column ts = q.getColumn(0);
            if (!ts.isText()) continue;
            const auto t = common::parse_local_stamp(std::string_view(ts.getText(), static_cast<std::size_t>(ts.size())));
            if (!t) continue;
            const SQLite::Column pc = q.getColumn(1);
            const auto price = real_of(pc);
            if (!price) {
                // Raised once the whole read has come through, as a failure of the data.
                if (!bad_px) bad_px = "state_minutes px is not a number: " + pc.getString();
                continue;
            }
            // A price outside the market's band (a non-finite one included) or a minute stamped
            // ahead is one unreadable row: left out, the rest of the history stands.
            if (!s_.band.price_ok(*price) || !common::usable_stamp(t, now, common::CLOCK_CHANGE_LEAD_S)) continue;
            const SQLite::Column rc = q.getColumn(2);
            std::optional<std::string> regime;
            if (rc.isText()) regime.emplace(rc.getText(), static_cast<std::size_t>(rc.size()));
            e.push_back(*t);
            p.push_back(*price);
            f.push_back(_code(regime, real_of(q.getColumn(3)), et_hour(*t), real_of(q.getColumn(4)), s_.VRP_SPLIT));
        }
    } catch (const std::exception&) {
        return;  // missing file or table, busy database, a failed step: keep what is held
    }
    if (bad_px) throw std::runtime_error(*bad_px);
    if (e.size() < PLAYBOOK_MIN_ROWS) return;
    fwd30 = forward_moves(e, p, 1800.0);
    fwd60 = forward_moves(e, p, 3600.0);
    ep = std::move(e);
    px = std::move(p);
    feat = std::move(f);
}

PlaybookResult Playbook::compute(const std::optional<std::string>& regime, std::optional<double> vrp,
                                 std::optional<double> flow) {
    const double now = clock_->now();
    if (now - _t > PLAYBOOK_RELOAD_S) {
        _t = now;  // set first: a failed load waits a full interval
        _load();
    }
    PlaybookResult r;
    if (!loaded()) return r;
    const StateCode code = _code(regime, vrp, et_hour(now), flow, s_.VRP_SPLIT);
    r.cell = cell_text(code);

    std::vector<double> v30, v60;
    const std::size_t n = feat.size();
    const std::uint32_t want = packed(code);
    for (std::size_t i = 0; i < n; ++i) {
        if (packed(feat[i]) != want) continue;
        if (std::isfinite(fwd30[i])) v30.push_back(fwd30[i]);
        if (std::isfinite(fwd60[i])) v60.push_back(fwd60[i]);
    }
    if (const auto h = horizon_stats(v30)) {
        r.n30 = h->n;
        r.med30 = h->med;
        r.mad30 = h->mad;
        r.pup30 = h->pup;
    }
    if (const auto h = horizon_stats(v60)) {
        r.n60 = h->n;
        r.med60 = h->med;
        r.mad60 = h->mad;
        r.pup60 = h->pup;
    }
    return r;
}

}  // namespace touch_odds
