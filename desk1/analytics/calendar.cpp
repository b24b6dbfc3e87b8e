// The day's calendar flags: asked once per machine-local date, copied into every refresh.
#include <ctime>

#include "common/clock.h"
#include "desk1/analytics/analytics.h"

namespace gex_glowmap {

void Analytics::_calendar(BookKeys& bk) {
    if (!cfg_.econ) return;
    const double now = cfg_.clock->now();
    const std::string day = common::local_date(now);
    if (!_cal_day || *_cal_day != day) {
        _cal_day = day;
        try {
            std::string joined;
            for (const auto& f : cfg_.econ->cal_flags(now)) {
                if (!joined.empty()) joined += ',';
                joined += f;
            }
            _cal_flags = std::move(joined);
        } catch (...) {
            _cal_flags.clear();
        }
    }
    if (!_cal_flags.empty()) bk.cal = _cal_flags;
}

}  // namespace gex_glowmap
