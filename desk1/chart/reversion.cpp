/*
 * Collects the key levels that are present, chains neighbouring prices into weighted zones and
 * picks one zone on each side of the last close. compute_reversion drives the other two functions
 * in that order. It derives both the chaining distance and the score's distance scale from the
 * price, so they widen as the market rises. Nothing is kept between calls: a side without a zone
 * comes back as a default, hidden line.
 */
#include "desk1/chart/reversion.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace gex_glowmap {

std::vector<RevCandidate> rev_candidates(const RevSources& s) {
    std::vector<RevCandidate> out;
    const auto add = [&out](const std::optional<double>& v, double weight, const char* label) {
        // NaN would tear the price order apart; it is no level.
        if (v && *v != 0.0 && std::isfinite(*v)) out.push_back({*v, weight, label});
    };
    add(s.near_cw, 3.0, "CallWall");
    add(s.near_pw, 3.0, "PutWall");
    add(s.call_wall, 1.5, "farCW");
    add(s.put_wall, 1.5, "farPW");
    add(s.hvl, 3.0, "HVL");
    add(s.flip, 2.0, "Flip");
    add(s.call_wall_2, 1.2, "Call2");
    add(s.put_wall_2, 1.2, "Put2");
    add(s.vwap, 1.5, "VWAP");
    add(s.pdh, 1.3, "PDH");
    add(s.pdl, 1.3, "PDL");
    add(s.onh, 1.3, "ONH");
    add(s.onl, 1.3, "ONL");
    add(s.settle, 1.3, "SET");
    add(s.wk_open, 1.0, "wOPEN");
    return out;
}

// [start, end) is the open zone; a gap above tol closes it. At price 5000 tol is 7.5, so 5000,
// 5006 and 5012 form one zone although its ends are 12 apart, and 5020 opens the next.
std::vector<RevZone> rev_zones_of(std::vector<RevCandidate> c, double tol) {
    std::stable_sort(c.begin(), c.end(), [](const RevCandidate& a, const RevCandidate& b) { return a.price < b.price; });
    std::vector<RevZone> out;
    std::size_t start = 0;
    const auto close = [&](std::size_t end) {
        RevZone z;
        double pw = 0.0;
        std::vector<std::string> seen;
        for (std::size_t i = start; i < end; ++i) {
            z.w += c[i].weight;
            pw += c[i].price * c[i].weight;
            // A repeated label still adds its weight and price; it is just not named twice.
            if (std::find(seen.begin(), seen.end(), c[i].label) == seen.end()) {
                if (!seen.empty()) z.tags += "+";
                z.tags += c[i].label;
                seen.emplace_back(c[i].label);
            }
        }
        // The weights from rev_candidates are all positive, so z.w is never zero here. 5000 at
        // weight 3 and 5006 at weight 1.5 give 22509 / 4.5 = 5002.
        z.center = pw / z.w;
        out.push_back(std::move(z));
    };
    for (std::size_t i = 1; i < c.size(); ++i) {
        if (!(c[i].price - c[i - 1].price <= tol)) {  // chained to the member added last
            close(i);
            start = i;
        }
    }
    if (!c.empty()) close(c.size());
    return out;
}

RevPass compute_reversion(const RevSources& s) {
    RevPass r;
    // The negated test also turns away a NaN price, which a plain <= 0 would let through.
    if (!s.have_bars || !s.have_levels || !(s.price > 0.0) || !std::isfinite(s.price)) return r;
    auto cands = rev_candidates(s);
    if (cands.empty()) return r;
    const double price = s.price;
    const double scale = price * REV_SCALE_FRAC;
    const std::vector<RevZone> zones = rev_zones_of(std::move(cands), price * REV_TOL_FRAC);
    for (const bool down : {true, false}) {
        const RevZone* best = nullptr;
        double best_score = 0.0;
        for (const RevZone& z : zones) {
            // A zone centred exactly on the price belongs to neither side.
            if (down ? !(z.center > price) : !(z.center < price)) continue;
            // Nearness can beat weight. At price 5000 the scale is 60: weight 3 at 60 points
            // scores 3 * e^-1 = 1.10, weight 1.5 at 6 points scores 1.5 * e^-0.1 = 1.36.
            const double score = z.w * std::exp(-std::abs(z.center - price) / scale);
            if (best == nullptr || score > best_score) {  // ties: the lower price, met first
                best = &z;
                best_score = score;
            }
        }
        if (best == nullptr) continue;
        RevLine& line = down ? r.down : r.up;
        line.shown = true;
        line.pos = best->center;
        line.label = std::string("REVERT ") + (down ? "v" : "^") + " " + common::format_spec(best->center, ",.0f") +
                     "  [" + best->tags + "]";
        (down ? r.zones.down : r.zones.up) = *best;
    }
    return r;
}

}  // namespace gex_glowmap
