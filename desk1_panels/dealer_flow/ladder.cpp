// The ladder's money axis and the hover readout's row search.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/format.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"

namespace tarsel_panels {

// Supplies the ladder's axis labels and hover text. The axis picks its unit from the absolute
// value before rounding and keeps the sign in the printed number. The hover path selects the data
// set for the mode, checks that its sequences match, finds the nearest row and formats it.
std::string money_tick(double v) {
    const double a = std::abs(v);
    if (a >= 1e9) return common::shown_fixed(v / 1e9, {1, false, false}) + "B";
    if (a >= 1e6) return common::shown_fixed(v / 1e6, {0, false, false}) + "M";
    if (a >= 1e3) return common::shown_fixed(v / 1e3, {0, false, false}) + "K";
    return common::shown_fixed(v, {0, false, false});
}

// Gives one label per tick in the same order; the spacing plays no part.
std::vector<QString> MoneyAxis::tick_strings(const std::vector<double>& values, double) {
    std::vector<QString> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(QString::fromStdString(money_tick(v)));
    return out;
}

namespace {

inline constexpr double HOVER_MAX_POINTS = 12.0;

// The index found in one sequence is used in its siblings, so unequal lengths would read out of
// bounds.
void check_same_length(std::size_t a, std::size_t b) {
    if (a != b) throw std::invalid_argument("ladder sequences differ in length");
}

// Index of the strike nearest to y, the first on equal distances; none beyond the limit.
std::optional<std::size_t> nearest(const std::vector<double>& strikes, double y) {
    if (strikes.empty()) return std::nullopt;
    std::size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        const double d = std::abs(strikes[i] - y);
        // Strict comparison keeps the first of equals: for y = 6000, strikes 5990 and 6010 give
        // 5990. A NaN distance cannot win.
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    // Exactly 12 points away is accepted, 13 is not. If no distance was comparable, best_d is
    // still infinity and nothing is returned.
    if (!(best_d <= HOVER_MAX_POINTS)) return std::nullopt;
    return best;
}

std::string strike_text(double k) { return common::format_fixed(k, {0, false, true}); }

}  // namespace

std::optional<HoverRow> hover_row(const LadderData& data, const std::string& mode, double y,
                                  const std::function<std::string(double)>& fmt_money) {
    if (mode == "GEX") {
        if (!data.GEX) return std::nullopt;
        const auto& g = *data.GEX;
        // Checked before the search, so malformed data throws even when the pointer is far from
        // every row.
        check_same_length(g.bins.size(), g.gamma.size());
        check_same_length(g.bins.size(), g.zero_day.size());
        const auto i = nearest(g.bins, y);
        if (!i) return std::nullopt;
        std::string zero;
        // The 0DTE part is left out when that share is zero.
        if (std::abs(g.zero_day[*i]) > 0) zero = " · 0DTE " + fmt_money(g.zero_day[*i]);
        return HoverRow{" " + strike_text(g.bins[*i]) + "  ·  " + fmt_money(g.gamma[*i]) + "/1%" + zero + " ",
                        g.bins[*i]};
    }
    if (mode == "VANNA") {
        if (!data.VANNA) return std::nullopt;
        const auto& v = *data.VANNA;
        check_same_length(v.bins.size(), v.vanna.size());
        const auto i = nearest(v.bins, y);
        if (!i) return std::nullopt;
        return HoverRow{" " + strike_text(v.bins[*i]) + "  ·  vanna " + fmt_money(v.vanna[*i]) + " per vol pt ",
                        v.bins[*i]};
    }
    if (mode == "SMILE") {
        if (!data.SMILE) return std::nullopt;
        const auto& s = *data.SMILE;
        check_same_length(s.strikes.size(), s.iv.size());
        const auto i = nearest(s.strikes, y);
        if (!i) return std::nullopt;
        // IV is held as a fraction: 0.1834 prints as "18.3%".
        return HoverRow{" " + strike_text(s.strikes[*i]) + "  ·  IV " +
                            common::format_fixed(s.iv[*i] * 100.0, {1, false, false}) + "% ",
                        s.strikes[*i]};
    }
    // An unknown mode yields no row instead of an error.
    return std::nullopt;
}

}  // namespace tarsel_panels
