// The cross-market lean: the basket read every 2 s at most, the readings on every tick.
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "desk1/analytics/analytics.h"

namespace gex_glowmap {

namespace {

// The weights add up to 1, but _cross_lean divides by the weight actually present.
constexpr std::array<std::pair<std::string_view, double>, 3> LEAN_WEIGHTS{{{"ES", 0.5}, {"YM", 0.2}, {"RTY", 0.3}}};

const double* entry(const NamedNumbers& m, std::string_view root) {
    for (const auto& [k, v] : m) {
        if (k == root) return &v;
    }
    return nullptr;
}

}  // namespace

void Analytics::_cross_lean(LiveAnalytics& lv) {
    try {
        const double now = cfg_.clock->monotonic();
        if (!_x_t || now - *_x_t > CROSS_PERIOD_S) {
            // Stamped before the read: if it throws, this record's lean is emptied, and later
            // ticks reuse the old basket until the period has passed.
            _x_t = now;
            if (!cfg_.bridge.cross_state) throw std::runtime_error("no bridge client");
            _x_cache = cfg_.bridge.cross_state();
        }
        NamedNumbers cross;
        for (const auto& [root, q] : _x_cache) {
            // Written as a negation so that a NaN age is dropped too.
            if (!(q.age < CROSS_FRESH_S)) continue;
            const auto* r = q.find("ret300");
            if (r && *r) cross.emplace_back(root, **r);
        }
        lv.cross = cross;
        double num = 0.0;
        double den = 0.0;
        // Missing markets drop out of both sums. With ES at 0.002, RTY at -0.001 and no YM, the
        // lean is 0.0007 / 0.8 = 0.000875.
        for (const auto& [root, w] : LEAN_WEIGHTS) {
            if (const double* m = entry(cross, root)) {
                num += w * *m;
                den += w;
            }
        }
        // No weighted market leaves nothing to divide by, so the lean is marked empty, not zero.
        if (den != 0.0) {
            lv.x_lean = num / den;
        } else {
            lv.x_lean.set_empty();
        }
        const double* zn = entry(cross, "ZN");
        lv.x_bonds.set_opt(zn ? std::optional<double>(*zn) : std::nullopt);
    } catch (...) {
        lv.x_lean.set_empty();
    }
}

}  // namespace gex_glowmap
