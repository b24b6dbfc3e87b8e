// Own gamma levels from the live chain, and the proxy-chain probe.
#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

#include "common/format.h"
#include "common/numeric.h"
#include "engines/surface_watch/surface_watch.h"

namespace surface_watch {

namespace {

// Counted on the table the gamma engine builds, not on the rows passed in, so a long chain can
// still be refused as thin.
constexpr std::size_t OWN_MIN_ROWS = 40;
constexpr std::size_t PROBE_MIN_ROWS = 50;
constexpr double PROBE_K_LO = 300.0;  // QQQ-scale strikes; futures chains sit in the thousands
constexpr double PROBE_K_HI = 1200.0;

OwnLevelsResult refusal(std::string text) { return {std::nullopt, std::move(text)}; }

// Runs the cheap gates, row count and then ATM volatility, before any level is computed. It lets
// exceptions through; own_levels turns them into refusals.
OwnLevelsResult recompute(std::span<const ChainRow> rows, double spot, const common::Clock& clock,
                          const GammaStack& stack) {
    const std::vector<gex::ChainRow> quotes = to_gex_rows(rows);
    gex::QuoteTableOptions opt;
    opt.clock = &clock;
    const gex::OptionChainTable df = stack.chain_df_from_quotes(quotes, spot, opt);
    if (df.size() < OWN_MIN_ROWS) return refusal("thin chain (" + std::to_string(df.size()) + ")");

    // Row indices are ordered instead of the table itself, so its strike and iv columns stay
    // aligned for the level calls below.
    std::vector<std::size_t> idx(df.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    const auto keep = static_cast<std::ptrdiff_t>(std::min<std::size_t>(ATM_N, idx.size()));
    // Only the first keep places are put in order. Rows equally far from spot, such as strikes 495
    // and 505 at spot 500, have no guaranteed order, so a tie at the cut may go either way.
    std::partial_sort(idx.begin(), idx.begin() + keep, idx.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(df.strike[a] - spot) < std::fabs(df.strike[b] - spot);
    });
    std::vector<double> near;
    for (std::ptrdiff_t i = 0; i < keep; ++i) near.push_back(df.iv.at(idx[static_cast<std::size_t>(i)]));
    const double atm = common::median(near);
    // Written as a negated range test so that a NaN median is refused too; the bounds 0.06 and 1.2
    // themselves pass.
    if (!(atm >= IV_SANE.first && atm <= IV_SANE.second))
        return refusal("ATM IV " + common::format_fixed(atm, {.decimals = 2}) + " out of sane band");

    const gex::GexLevels lv = stack.levels_from_df(spot, df);
    touch_odds::BarrierLevels out;
    out.spot = lv.spot;
    out.total = lv.total;
    out.flip = lv.flip;
    out.call_wall = lv.call_wall;
    out.put_wall = lv.put_wall;
    out.hvl = lv.hvl;
    const gex::GexAdvanced adv = stack.gex_advanced(spot, df, nullptr);
    out.gamma_intensity = adv.gamma_intensity;
    out.pin_strength = adv.pin_strength;
    out.gamma_com = adv.gamma_com;
    out.gravity_pts = adv.gravity_pts;
    out.wall_dom_call = adv.wall_dom_call;
    out.wall_dom_put = adv.wall_dom_put;
    out.gamma_range_pts = adv.gamma_range_pts;
    // A missing total counts as 0, and 0 is not above 0, so both read as NEGATIVE.
    out.regime = out.total.value_or(0.0) > 0.0 ? "POSITIVE" : "NEGATIVE";
    return {std::move(out), std::nullopt};
}

}  // namespace

OwnLevelsResult own_levels(std::span<const ChainRow> rows, std::optional<double> spot, const common::Clock& clock,
                           const GammaStack& stack) {
    // Spot is tested for presence before it is dereferenced, and a spot of 0 is treated like a
    // missing one.
    if (rows.empty() || !spot || *spot == 0.0) return refusal("no chain");
    try {
        return recompute(rows, *spot, clock, stack);
    } catch (const std::exception& e) {
        return refusal(std::string("recompute failed: ") + e.what());
    } catch (...) {
        return refusal("recompute failed: unknown error");
    }
}

std::optional<ProbeResult> qqq_probe(const std::function<ChainSnapshot(std::int64_t port)>& chain2_state,
                                     const std::vector<std::int64_t>& ports) {
    // Ports are asked in the order given and the first match returns at once, so later ports are
    // not called.
    for (const std::int64_t port : ports) {
        ChainSnapshot snap;
        try {
            snap = chain2_state(port);
        } catch (...) {
            continue;
        }
        // Also guarantees that the median below is taken over a non-empty list.
        if (snap.rows.size() < PROBE_MIN_ROWS) continue;
        std::vector<double> k;
        k.reserve(snap.rows.size());
        for (const ChainRow& r : snap.rows) k.push_back(r.strike);
        // median_high gives NaN for a chain with a NaN strike, which fails the band.
        const double med = common::median_high(k);
        // Both bounds are inclusive. With 50 strikes from 451 to 500 the upper median is the
        // element at index 25, 476, which passes; a few stray strikes barely move it.
        if (med >= PROBE_K_LO && med <= PROBE_K_HI)
            return ProbeResult{port, static_cast<std::int64_t>(snap.rows.size()), snap.spot, med};
    }
    return std::nullopt;
}

}  // namespace surface_watch
