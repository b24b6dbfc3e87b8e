// The opening type: the first half hour of the session against the overnight range, judged once
// per local date and announced once.
#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/format.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/alerts/alerts.h"
#include "desk1_panels/strip/strip.h"

namespace tarsel_panels {

namespace {

// Judges the half hour from 09:30 New York time by how far price travelled and where it ended
// against the overnight range. _opening_type answers from the strip's stored verdict while the
// local date holds; otherwise it fetches the bars, has classify label them, stores the label and
// then sends the announcement to the log and the alert row.
constexpr double OPEN_WINDOW_S = 1800.0;
constexpr double OVERNIGHT_BEFORE_S = 45000.0;  // 18:00 the evening before, in elapsed seconds
constexpr std::size_t MIN_OPEN_ROWS = 25;
constexpr std::size_t MIN_OVERNIGHT_ROWS = 60;

std::string classify(const std::vector<bridge_feed::TimedBar>& bars, double day0, std::string& announcement) {
    // 45000 s is 12.5 hours, so from 09:30 this reaches back to 21:00 New York time.
    const double on0 = day0 - OVERNIGHT_BEFORE_S;
    std::vector<const bridge_feed::TimedBar*> open, night;
    for (const auto& b : bars) {
        // Half-open windows: a bar stamped exactly 09:30 counts as open, not night, and one
        // stamped 10:00 as neither.
        if (b.t >= day0 && b.t < day0 + OPEN_WINDOW_S) open.push_back(&b);
        if (b.t >= on0 && b.t < day0) night.push_back(&b);
    }
    if (open.size() < MIN_OPEN_ROWS || night.size() < MIN_OVERNIGHT_ROWS) return "n/a";
    // Taking front and back as first and last needs bars in ascending time.
    const double o = open.front()->o, c = open.back()->c;
    double hi = open.front()->h, lo = open.front()->l;
    for (const auto* b : open) {
        hi = std::max(hi, b->h);
        lo = std::min(lo, b->l);
    }
    double onh = night.front()->h, onl = night.front()->l;
    for (const auto* b : night) {
        onh = std::max(onh, b->h);
        onl = std::min(onl, b->l);
    }
    // The floor avoids dividing by zero when price never moved; eff is then 0.
    const double rng = std::max(hi - lo, 1e-09);
    const double eff = std::fabs(c - o) / rng;
    const std::string arrow = c > o ? "\xE2\x86\x91" : "\xE2\x86\x93";
    std::string label;
    // Order decides: a quiet half hour inside the overnight range is BALANCE even with eff below
    // 0.3. With overnight 100 to 110, an open at 108 and a range of 106 to 116, a close of 114
    // gives eff 0.6 and DRIVE up, 112 gives 0.4 and TEST+GO up, 109 gives 0.1 and ROTATION.
    if (eff >= 0.55 && (c > onh || c < onl))
        label = "DRIVE " + arrow;
    else if (hi <= onh && lo >= onl)
        label = "BALANCE";
    else if (eff <= 0.3)
        label = "ROTATION";
    else
        label = "TEST+GO " + arrow;
    announcement = fmt::format("OPENING TYPE: {} (30min eff {}, range {}pt)", label,
                               common::format_fixed(eff, {2, false, false}), common::format_fixed(rng, {0, false, false}));
    return label;
}

}  // namespace

// Returns a reference to one process-wide sink, so assigning to it redirects the alert for every
// later caller.
std::function<void(const DockContext&, const std::string&)>& opening_alert_row() {
    static std::function<void(const DockContext&, const std::string&)> sink = [](const DockContext& cx, const std::string& msg) {
        _alert_ui(cx, msg);
    };
    return sink;
}

std::optional<std::string> _opening_type(const DockContext& cx, StripState& strip, double now) {
    const common::WallTime t = et_wall(now);
    const std::string day = common::local_date(now);
    if (strip.open_type) {
        if (strip.open_type_day == day) return strip.open_type;
        // A desk left running must not show yesterday's verdict.
        strip.open_type.reset();
        strip.open_type_day.clear();
    }
    // Before 10:00 the half hour is incomplete. A stored verdict was returned above, so it still
    // shows after 18:00.
    if (t.hour < 10 || t.hour >= 18) return std::nullopt;
    try {
        const auto& bars_t = cx.seams.analytics_bridge.bars_t;
        if (!bars_t) return std::nullopt;
        const std::vector<bridge_feed::TimedBar> bars = bars_t();
        // Nothing is stored here, so the next call tries again, whereas "n/a" from classify stands
        // for the day.
        if (bars.empty()) return std::nullopt;
        const double day0 = et_today_at(now, 9, 30);
        std::string announcement;
        std::string label = classify(bars, day0, announcement);
        // Stored before announcing, so a failing output cannot cause a second announcement.
        strip.open_type = label;
        strip.open_type_day = day;
        if (label == "n/a") return label;
        try {
            _log(cx.frame, announcement);
        } catch (...) {
        }
        try {
            if (auto& row = opening_alert_row()) row(cx, announcement);
        } catch (...) {
        }
        return label;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tarsel_panels
