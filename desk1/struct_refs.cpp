#include "desk1/struct_refs.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk1/module.h"

namespace gex_glowmap {

namespace {

constexpr double REOPEN_SOD = 18 * 3600.0;
// Years 1..9999, the range a calendar date-time can hold.
constexpr double MIN_EPOCH = -62135596800.0;
constexpr double MAX_EPOCH = 253402300799.0;

// An Eastern wall-clock instant, ordered as the wall clock reads.
struct Wall {
    common::CivilDate date;
    double sod = 0.0;  // seconds of the day
    bool operator<(const Wall& o) const { return date != o.date ? date < o.date : sod < o.sod; }
    bool operator>=(const Wall& o) const { return !(*this < o); }
};

struct Stamped {
    common::WallTime dt;
    const TimedBar* row;
    Wall wall() const { return {dt.date, dt.seconds_of_day()}; }
};

// max / min that keep the first value unless a later one compares beyond it.
struct Extremes {
    bool any = false;
    double hi = 0.0;
    double lo = 0.0;
    void add(double h, double l) {
        if (!any) {
            hi = h;
            lo = l;
            any = true;
            return;
        }
        if (h > hi) hi = h;
        if (l < lo) lo = l;
    }
};

}  // namespace

SessionLevels struct_refs(std::span<const TimedBar> rows, const std::optional<common::TimeZone>& et) {
    SessionLevels out;
    if (rows.empty() || !et) return out;

    std::map<common::CivilDate, std::vector<Stamped>> days;
    for (const auto& row : rows) {
        const double t = row.t;
        if (!std::isfinite(t) || t < MIN_EPOCH || t > MAX_EPOCH)
            throw std::invalid_argument("bar time is not a usable epoch: " + std::to_string(t));
        const common::WallTime dt = et->wall(t);
        days[dt.date].push_back({dt, &row});
    }
    const common::CivilDate today = days.rbegin()->first;

    // Regular sessions: bars opening 09:30 through 15:59, at least 60 of them.
    struct Session {
        common::CivilDate date;
        double high, low, close;
    };
    std::vector<Session> sessions;
    for (const auto& [date, list] : days) {
        Extremes ex;
        int n = 0;
        double close = 0.0;
        for (const auto& s : list) {
            const int hh = s.dt.hour;
            const int mm = s.dt.minute;
            if ((hh > 9 || (hh == 9 && mm >= 30)) && hh < 16) {
                ex.add(s.row->h, s.row->l);
                close = s.row->c;
                ++n;
            }
        }
        if (n >= 60) sessions.push_back({date, ex.hi, ex.lo, close});
    }
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if (it->date < today) {
            out.pdh = it->high;
            out.pdl = it->low;
            out.settle = it->close;
            break;
        }
    }

    // The latest 18:00 reopen at or before the newest bar.
    const common::WallTime now_dt = et->wall(rows.back().t);
    Wall reopen{now_dt.date, REOPEN_SOD};
    const Wall now{now_dt.date, now_dt.seconds_of_day()};
    if (now < reopen) reopen.date = common::add_days(now_dt.date, -1);

    Extremes on;
    int n_on = 0;
    for (const auto& [date, list] : days) {
        for (const auto& s : list) {
            const int hh = s.dt.hour;
            const bool overnight = hh >= 18 || hh < 9 || (hh == 9 && s.dt.minute < 30);
            if (overnight && s.wall() >= reopen) {
                on.add(s.row->h, s.row->l);
                ++n_on;
            }
        }
    }
    if (n_on >= 10) {
        out.onh = on.hi;
        out.onl = on.lo;
    }

    // The week opens at 18:00 on the Sunday before its Monday; on a Sunday evening after the
    // reopen the new week has already begun, so that evening is the week's open.
    const common::CivilDate monday = common::add_days(today, -common::weekday_of(today));
    Wall wk0{common::add_days(monday, -1), REOPEN_SOD};
    const Wall sunday_reopen{today, REOPEN_SOD};
    if (common::weekday_of(today) == 6 && now.date == today && now >= sunday_reopen)
        wk0 = sunday_reopen;
    for (const auto& [date, list] : days) {
        for (const auto& s : list) {
            if (s.wall() >= wk0) {
                out.wk_open = s.row->o;
                return out;
            }
        }
    }
    return out;
}

SessionLevels struct_refs(std::span<const TimedBar> rows) { return struct_refs(rows, ET()); }

}  // namespace gex_glowmap
