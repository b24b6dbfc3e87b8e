// Block levels: the five largest clusters of large prints of the whole 45-minute tape, as
// labelled lines on the price chart. Rebuilt at most every 30 s.
#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/format.h"
#include "desk1_panels/scenario/scenario_dock.h"

namespace tarsel_panels {

namespace {

constexpr double BLOCK_GATE_S = 30.0;
constexpr double BLOCK_TAPE_S = 2700.0;
constexpr std::size_t BLOCK_MIN_PRINTS = 40;
constexpr double BLOCK_MIN_SIZE = 20.0;  // contracts
constexpr double BLOCK_JOIN = 2.0;       // points between neighbours in price order

std::string whole(double v) { return common::format_fixed(v, {0, false, true}); }

}  // namespace

// Finds clusters among the unusually large prints, ranks them by total size and moves the existing
// chart lines onto the biggest ones. An exception leaves this function for the caller's stage
// guard to handle.
void _update_blocks(const DockContext& cx, ScenarioState& scenario, double /*px*/) {
    const double now = cx.seams.clock->now();
    if (now - scenario.blocks_t < BLOCK_GATE_S) return;
    // Stamped first: a failed pass is followed by the same 30 s of silence.
    scenario.blocks_t = now;

    std::vector<bridge_feed::PrintTuple> prints;
    try {
        const auto& fetch = cx.seams.analytics_bridge.recent_prints;
        if (!fetch) return;
        prints = fetch(BLOCK_TAPE_S);
    } catch (...) {
        // A failed fetch leaves the lines where the previous pass put them; only a tape that was
        // read and proved too thin hides them.
        return;
    }

    auto& lines = scenario.block_lines;
    auto hide_all = [&] {
        for (auto* l : lines) l->hide();
    };
    const std::size_t n = prints.size();
    if (n < BLOCK_MIN_PRINTS) {
        hide_all();
        return;
    }

    std::vector<double> sizes;
    sizes.reserve(n);
    for (const auto& pr : prints) {
        // A NaN would break the ordering the selection and the sort rely on.
        if (!std::isfinite(pr.size) || !std::isfinite(pr.price)) throw std::invalid_argument("print is not a number");
        sizes.push_back(pr.size);
    }
    // Index of roughly the 97th percentile. With 40 prints, 38.8 truncates to 38 and k is 37, so
    // the threshold is the third largest size. nth_element puts that one value in place without a
    // full sort.
    const auto k = static_cast<std::size_t>(std::max(0LL, static_cast<long long>(0.97 * static_cast<double>(n)) - 1));
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(k), sizes.end());
    // The floor keeps a tape of small prints from yielding blocks; when no print reaches 20
    // contracts, big stays empty.
    const double thr = std::max(BLOCK_MIN_SIZE, sizes[k]);

    std::vector<std::pair<double, double>> big;  // (price, size)
    for (const auto& pr : prints)
        if (pr.size >= thr) big.emplace_back(pr.price, pr.size);
    if (big.empty()) {
        hide_all();
        return;
    }
    // The join below measures each gap from the previous price, so it needs ascending order.
    std::sort(big.begin(), big.end());

    std::vector<std::pair<double, double>> ranked;  // (centre, total), ascending by price
    double tot = 0.0, wsum = 0.0, last = big.front().first;
    // The centre is the size-weighted mean price. The division is sound because each member's size
    // is at least BLOCK_MIN_SIZE, so tot is above zero.
    auto close = [&] { ranked.emplace_back(wsum / tot, tot); };
    for (std::size_t i = 0; i < big.size(); ++i) {
        const auto [price, size] = big[i];
        // The gap is taken from the last print, not the cluster's start: 100, 102 and 104 stay
        // together, while 106.25 after 104 starts a new cluster.
        if (i > 0 && price - last > BLOCK_JOIN) {
            close();
            tot = wsum = 0.0;
        }
        tot += size;
        wsum += price * size;
        last = price;
    }
    // No gap follows the final cluster, so it is closed here.
    close();
    // Largest total first; equal totals keep the lower price ahead.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    double min_sep = 0.0;
    if (plotkit::Plot* p = cx.view.price_plot) {
        const plotkit::Span y = p->y_range();
        // Labels need 3.5% of the visible price range between them: 7 points on a 200-point view.
        // Without a plot the separation stays 0 and no label is dropped.
        min_sep = 0.035 * std::max(y.hi - y.lo, 1e-09);
    }

    std::vector<double> labeled;
    const std::size_t shown = std::min(lines.size(), ranked.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const auto [centre, total] = ranked[i];
        plotkit::InfiniteLine* l = lines[i];
        l->set_pos(centre);
        // Larger clusters come first and so win the label space. A crowded line is still drawn,
        // just without text, and doesn't block later labels.
        const bool room = std::all_of(labeled.begin(), labeled.end(),
                                      [&](double c) { return std::abs(c - centre) >= min_sep; });
        if (room) {
            l->set_label_text(QString::fromStdString("block " + whole(centre) + " \xC3\x97" + whole(total)));
            labeled.push_back(centre);
        } else {
            l->set_label_text(QString());
        }
        l->show();
    }
    for (std::size_t i = shown; i < lines.size(); ++i) lines[i]->hide();
}

}  // namespace tarsel_panels
