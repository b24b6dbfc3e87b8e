// The chart's gamma shelves and vanna magnets: the strongest strikes near price, away from the
// major levels that have their own markers.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/format.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"

namespace tarsel_panels {

namespace {

// In strike points, counted on each side of price: at px 5000, strikes from 4740 to 5260 take
// part.
inline constexpr double WINDOW = 260.0;
// A strike must reach this part of the strongest absolute value in the window: if the strongest is
// 2e9, shelves stop below 6e8, while magnets, at 0.45, stop below 9e8.
inline constexpr double SHELF_SHARE = 0.3;
inline constexpr double MAGNET_SHARE = 0.45;
inline constexpr double MAJOR_CLEAR = 12.0;
inline constexpr double SHELF_SPACING = 15.0;
inline constexpr double MAGNET_SPACING = 12.0;
// Smaller than SHELF_SPACING, yet one magnet can still touch two shelves: with shelves at 5000 and
// 5015, a magnet at 5007 is within 12 of both, and both get the tag.
inline constexpr double MERGE = 12.0;

struct Pick {
    double k;
    double v;
};

// The bins inside px +- WINDOW, both ends included; a NaN value has no rank and stays out.
std::vector<Pick> in_window(const std::vector<double>& ks, const std::vector<double>& vs, double px) {
    // The throw reaches the catch in _update_chart_levels before any line has been changed, so the
    // chart keeps its previous shelves and magnets.
    if (ks.size() != vs.size()) throw std::invalid_argument("ladder sequences differ in length");
    std::vector<Pick> out;
    for (std::size_t i = 0; i < ks.size(); ++i)
        if (!std::isnan(vs[i]) && ks[i] >= px - WINDOW && ks[i] <= px + WINDOW) out.push_back({ks[i], vs[i]});
    return out;
}

// Strictly less: a strike exactly dist away counts as clear. An empty list is never near.
bool near_any(double k, const std::vector<double>& others, double dist) {
    return std::any_of(others.begin(), others.end(), [&](double m) { return std::abs(k - m) < dist; });
}

// In falling absolute value (equal values keep the lower strike first), stopping at the first
// bin below share x the largest; skipping bins near a major level or an earlier choice.
std::vector<Pick> choose(std::vector<Pick> bins, double share, const std::vector<double>& majors, double spacing,
                         std::size_t cap) {
    double top = 0.0;
    for (const auto& b : bins) top = std::max(top, std::abs(b.v));
    // With only zero values the bar would be 0 and zero bins would pass it; a top of 1 puts them
    // all below it, so nothing is chosen.
    if (top == 0.0) top = 1.0;
    std::stable_sort(bins.begin(), bins.end(), [](const Pick& a, const Pick& b) { return std::abs(a.v) > std::abs(b.v); });
    std::vector<Pick> chosen;
    std::vector<double> at;
    for (const auto& b : bins) {
        if (chosen.size() >= cap) break;
        // Sorted order makes this a stop, not a skip: each later bin is as weak or weaker. The top
        // includes bins near a major level, so a 4e9 bin on the call wall still sets a shelf bar
        // of 1.2e9 although it is never chosen itself.
        if (std::abs(b.v) < share * top) break;
        if (near_any(b.k, majors, MAJOR_CLEAR)) continue;
        if (near_any(b.k, at, spacing)) continue;
        chosen.push_back(b);
        at.push_back(b.k);
    }
    return chosen;
}

// An absent level and a level of 0 both mean nothing to keep clear of.
std::vector<double> majors_of(const GammaLevels& L) {
    std::vector<double> m;
    auto add = [&](std::optional<double> v) {
        if (v && *v != 0.0) m.push_back(*v);
    };
    add(L.call_wall);
    add(L.put_wall);
    add(L.hvl);
    add(L.flip);
    add(L.call_wall_2);
    add(L.put_wall_2);
    return m;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string strike_text(double k) { return common::format_fixed(k, {0, false, true}); }

}  // namespace

// The unit follows the absolute value, so the sign has no part in it: -2e9 is scaled to -2 with B,
// 4.5e8 to 450 with M.
std::string _fmt_gm(double v) {
    if (std::abs(v) >= 1e9) return common::format_fixed(v / 1e9, {1, true, false}) + "B";
    return common::format_fixed(v / 1e6, {0, true, false}) + "M";
}

void _update_chart_levels(const DockContext& cx, FlowState& flow, const GammaLevels& L, std::optional<double> px) {
    try {
        const auto& glv = flow.glv_lines;
        const auto& vlv = flow.vlv_lines;
        // These exits, and the one for a missing gamma ladder or price, leave the lines as they
        // stand; only a window without bins hides them all.
        if (glv.empty() || !flow.glv_on || cx.view.focus_mode) return;
        const LadderData& D = cx.view.ladder;
        if (!D.GEX || D.GEX->bins.empty() || !px) return;

        const std::vector<Pick> gbins = in_window(D.GEX->bins, D.GEX->gamma, *px);
        if (gbins.empty()) {
            for (auto* l : glv) l->hide();
            for (auto* l : vlv) l->hide();
            return;
        }
        const std::vector<double> majors = majors_of(L);
        const std::vector<Pick> chosen = choose(gbins, SHELF_SHARE, majors, SHELF_SPACING, glv.size());

        std::vector<Pick> vchosen;
        // Without a vanna ladder the choice stays empty and the last loop hides every magnet line.
        if (D.VANNA) {
            const std::vector<Pick> vbins = in_window(D.VANNA->bins, D.VANNA->vanna, *px);
            if (!vbins.empty()) vchosen = choose(vbins, MAGNET_SHARE, majors, MAGNET_SPACING, vlv.size());
        }

        // A magnet on a shelf tags the shelf instead of drawing its own line.
        std::vector<double> shelf_at, v_on_shelf;
        for (const auto& c : chosen) shelf_at.push_back(c.k);
        std::vector<Pick> alone;
        for (const auto& v : vchosen) {
            if (near_any(v.k, shelf_at, MERGE))
                v_on_shelf.push_back(std::nearbyint(v.k));
            else
                alone.push_back(v);
        }

        for (std::size_t i = 0; i < glv.size(); ++i) {
            plotkit::InfiniteLine& line = *glv[i];
            if (i >= chosen.size()) {
                line.hide();
                continue;
            }
            const auto [k, g] = chosen[i];
            const std::string col = g >= 0 ? palette::GRN : palette::RED;
            line.set_pen(plotkit::pen(plotkit::color(col + "96"), 1, Qt::DotLine));
            const std::string tag = near_any(k, v_on_shelf, MERGE) ? " \xC2\xB7V" : "";
            // The escaped bytes are UTF-8, which QString::fromStdString expects.
            line.set_label_text(qs("\xCE\xB3 " + strike_text(k) + "  " + _fmt_gm(g) + tag));
            try {
                line.set_label_color(plotkit::color(col));
            } catch (...) {
            }
            line.set_pos(k);
            line.show();
        }
        for (std::size_t i = 0; i < vlv.size(); ++i) {
            plotkit::InfiniteLine& line = *vlv[i];
            // Merged magnets have already used part of the cap: of three choices with one merged,
            // two are drawn and a third line is hidden.
            if (i >= alone.size()) {
                line.hide();
                continue;
            }
            line.set_label_text(qs("V " + strike_text(alone[i].k) + "  " + _fmt_gm(alone[i].v)));
            line.set_pos(alone[i].k);
            line.show();
        }
    } catch (...) {
    }
}

}  // namespace tarsel_panels
