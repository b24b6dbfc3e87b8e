// The magnet's pick: hysteresis against the previous pick, confidence, reason and band.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "desk1_panels/magnet/magnet_core.h"

namespace tarsel_panels {

namespace {

// Gives -1, 0 or 1; zero and NaN both give 0.
int sign(double v) { return (v > 0.0) - (v < 0.0); }

}  // namespace

// Expects scored to be non-empty with the best entry first, as magnet_score leaves it; front() is
// used without a check.
std::optional<MagnetFusion> magnet_pick(std::vector<MagnetScore> scored, bool es_agree, const MagnetContext& ctx,
                                        const event_clock::Calendar* calendar, double now, MagnetMemory& mem) {
    const double px = ctx.px;
    std::optional<double> prev = mem._mag_pick;
    const std::optional<double> lastpx = mem._mag_lastpx;
    // Stored only after the old value was copied, since the crossing test needs both prices.
    mem._mag_lastpx = px;
    if (prev) {
        // The product is zero or negative when price touched or passed the old pick: pick 5000,
        // last 4990, now 5005 gives 10 * -5 = -50.
        const bool crossed = lastpx && (*prev - *lastpx) * (*prev - px) <= 0.0;
        if (crossed || std::abs(px - *prev) <= 8.0) {
            prev.reset();
            mem._mag_pick.reset();
        }
    }
    if (prev) {
        // A new leader must beat the entry at the old pick by 20 % to take its place.
        auto near = _near_prev(scored, *prev);
        if (auto it = near.begin(); it != near.end()) {
            const MagnetScore& cur = *it;
            if (cur.score >= 0.05 && scored.front().level != cur.level && scored.front().score < 1.2 * cur.score) {
                // The index arithmetic needs cur to refer to an element inside scored. The
                // rotation puts that entry first and keeps the order of the rest.
                const auto at = scored.begin() + (&cur - scored.data());
                std::rotate(scored.begin(), at, at + 1);
            }
        }
    }
    // Remembered before the minimum-score test, so even a call that returns nothing sets the pick
    // that the next call compares against.
    mem._mag_pick = scored.front().level;

    const MagnetScore& best = scored.front();
    if (best.score < 0.05) return std::nullopt;

    const auto top = std::span<const MagnetScore>(scored).first(std::min<std::size_t>(3, scored.size()));
    double sum = 0.0;
    for (double s : _top_scores(top)) sum += s;
    double conf = 100.0 * best.score / (sum == 0.0 ? 1.0 : sum);
    // With top scores 0.6, 0.3 and 0.1 the share is 60; conv 0.5 scales it by 0.775 to 46.5.
    conf = std::max(20.0, std::min(90.0, conf * (0.55 + 0.45 * std::min(ctx.conv, 1.0))));
    if (es_agree) conf = std::min(90.0, conf * 1.12);

    std::vector<std::string> tags;
    const auto first = std::span<const MagnetScore>(scored).first(std::min<std::size_t>(4, scored.size()));
    for (const std::string& t : _best_tags(first, best.level))
        if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
    if (ctx.x_lean && std::abs(*ctx.x_lean) >= 0.0007 && sign(best.level - px) == sign(*ctx.x_lean)) tags.push_back("cross");
    std::string why;
    // Only three tags are shown, so "cross", added last, drops out when three others come before
    // it.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, tags.size()); ++i) why += (i ? "+" : "") + tags[i];

    if (calendar) {
        try {
            if (const auto bo = calendar->blackout(now)) {
                conf *= bo->kind == "hard" ? 0.5 : 0.75;
                // The floor is applied again after the cut: 30 halved to 15 comes back to 20.
                conf = std::max(20.0, conf);
                why += "+ECON";
            }
        } catch (const std::exception&) {
            // A failing calendar leaves the pick as computed.
        }
    }

    MagnetFusion out;
    out.target = best.level;
    out.conf = conf;
    out.why = std::move(why);
    // For em_s 40 and a target 100 points away the band is 10 + 6 = 16, within limits of 8 and 40.
    out.band = std::max(8.0, std::min(40.0, 0.25 * ctx.em_s + 0.06 * std::abs(best.level - px)));
    out.regime = ctx.pos_regime ? "P" : "N";
    out.vrp = ctx.vrp;
    return out;
}

std::optional<MagnetFusion> compute_magnet(const MagnetInputs& in, MagnetMemory& mem) {
    // The order matters: scoring may add ES candidates to the context, and the pick reads the same
    // context. An early return skips magnet_pick, so its update of the stored pick and last price
    // does not happen.
    std::optional<MagnetContext> ctx = magnet_context(in, mem);
    if (!ctx) return std::nullopt;
    std::optional<MagnetScoring> sc = magnet_score(*ctx, in, mem);
    if (!sc) return std::nullopt;
    return magnet_pick(std::move(sc->scored), sc->es_agree, *ctx, in.calendar, in.now, mem);
}

}  // namespace tarsel_panels
