/*
 * Builds the footer and crosshair texts from values the caller has already gathered, and keeps no
 * state between calls. For the crosshair, the lookups by price and by grid position supply the
 * gamma, bar and VWAP that the label text then formats, and a separate placement step keeps the
 * label's box inside the plot. The lookups by position rely on ascending input, since they search
 * by halving.
 */
#include "desk1/readout/readout.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "desk1/money.h"
#include "desk1/palette.h"

namespace gex_glowmap {

namespace {

const common::FixedFormat kPrice0{0, false, true};   // ",.0f"
const common::FixedFormat kSigned0{0, true, true};   // "+,.0f"

std::string int_text(double v) {
    // A count or age shown as its whole part.
    if (!std::isfinite(v)) return common::format_fixed(v, {});
    // The test above keeps NaN and infinities from this cast, which is undefined for them.
    return std::to_string(static_cast<long long>(std::trunc(v)));
}

std::string best_text(const bridge_feed::BookSide* side, double last) {
    if (!side || side->empty()) return "\xE2\x80\x94";
    const auto& best = side->front();
    // At a last price of 20000 the best level may lie up to 40 points away. The negated test also
    // sends a NaN price to the dash.
    if (!(std::fabs(best.price - last) <= BOOK_NEAR_FRAC * last)) return "\xE2\x80\x94";
    return common::format_spec(best.price, ",.2f") + "x" + int_text(best.size);
}

const char* hint_of(const std::string& regime) {
    if (regime == "POSITIVE") return "(vol dampened \xE2\x86\x92 fade / mean-revert)";
    if (regime == "NEGATIVE") return "(vol amplified \xE2\x86\x92 ride / trend)";
    return "";
}

}  // namespace

std::string banner_html(const BannerInputs& in) {
    const std::string sep = FOOTER_SEP;
    const std::string regime = in.regime.value_or("\xE2\x80\x94");
    // Anything but POSITIVE is drawn red, the dash of an absent regime included.
    const std::string rcol = regime == "POSITIVE" ? palette::GRN : palette::RED;
    const std::string regime_part = "GEX <b style='color:" + rcol + "'>" + regime + "</b> <span style='color:" + rcol +
                                    "'>" + hint_of(regime) + "</span>";
    if (in.source == "internal") {
        return in.code + " <b>" + common::format_fixed(in.last, kPrice0) + "</b>" + sep +
               "<b style='color:" + palette::DATA_TAG + "'>INTERNAL DATA</b> (Databento 1m)" + sep +
               "rejections \xC2\xB7 VWAP \xC2\xB7 PDH/PDL";
    }
    if (in.source != "quantower") {
        return in.code + " <b>" + common::format_fixed(in.last, kPrice0) + "</b>" + sep + "total GEX <b>" +
               fmt_money(in.total.value_or(0.0)) + "</b>/1%" + sep + "regime <b style='color:" + rcol + "'>" + regime +
               "</b> <span style='color:" + rcol + "'>" + hint_of(regime) + "</span>" + sep + in.clock;
    }
    std::string book;
    // Stale is tested before crossed, so a stopped book that is also crossed reads STALE.
    if (in.stale) {
        // The best prices of a book that stopped are no market: the line says stale, as the strip does.
        book = std::string("book <b style='color:") + palette::AMB + "'>STALE" +
               (in.book_age && std::isfinite(*in.book_age) ? " " + int_text(*in.book_age) + "s" : std::string()) + "</b>";
    } else if (in.crossed) {
        // No inside market to show: the cut at the last price would print one price twice.
        book = std::string("bid \xE2\x80\x94   ask \xE2\x80\x94   book <b style='color:") + palette::AMB + "'>CROSSED</b>";
    } else {
        book = std::string("bid <b style='color:") + palette::GRN + "'>" + best_text(in.bids, in.last) +
               "</b>   ask <b style='color:" + palette::RED + "'>" + best_text(in.asks, in.last) + "</b>";
    }
    // A depth of 0 may mean a failed query, so it drops the L2 part instead of showing an empty
    // book.
    if (in.book_depth != 0) {
        // 400 levels and up are green, 150 to 399 amber, fewer red.
        const char* dcol = in.book_depth >= 400 ? palette::GRN : in.book_depth >= 150 ? palette::AMB : palette::RED;
        book += sep + "L2 <b style='color:" + dcol + "'>" + std::to_string(in.book_depth) + " lvls</b>";
    }
    // A timeframe of 0 is read as one minute, and one minute prints no TF part.
    const int tf = in.tf == 0 ? 1 : in.tf;
    const std::string tf_part =
        tf > 1 ? sep + "TF <b style='color:" + palette::TF_TAG + "'>" + std::to_string(tf) + "m</b>" : "";
    const std::string feed =
        in.stale ? std::string("<b style='color:") + palette::AMB + "'>STALE</b> Quantower " : std::string("LIVE Quantower ");
    return in.px_text + sep + book + sep + regime_part + tf_part + sep + feed + in.clock;
}

double crosshair_gamma(double y, std::span<const double> ladder_bins, std::span<const double> ladder_gamma,
                       std::span<const double> grid, std::span<const double> dollar_prof) {
    // Once there are ladder bins they alone decide: a cursor out of their reach gets 0, and the
    // dollar profile is not consulted.
    if (!ladder_bins.empty()) {
        std::size_t best = 0;
        double dist = std::fabs(ladder_bins[0] - y);
        for (std::size_t j = 1; j < ladder_bins.size(); ++j) {
            const double d = std::fabs(ladder_bins[j] - y);
            // The strict test keeps the first of two equally near bins.
            if (d < dist) {
                dist = d;
                best = j;
            }
        }
        // A ladder whose gamma column is short counts as no gamma for the bins it lacks.
        if (dist <= LADDER_BIN_REACH && best < ladder_gamma.size()) return ladder_gamma[best];
        return 0.0;
    }
    // The shorter length bounds the search, so a grid and profile of unequal size are never read
    // past either end.
    const std::size_t n = std::min(grid.size(), dollar_prof.size());
    if (n == 0) return 0.0;
    if (y <= grid[0]) return dollar_prof[0];
    if (y >= grid[n - 1]) return dollar_prof[n - 1];
    const auto it = std::upper_bound(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(n), y);
    // The ends were answered above, so i - 1 and i are the grid points on either side of y.
    // Between 100 and 110, y = 104 gives f = 0.4, and profile values 10 and 20 give 14.
    const std::size_t i = static_cast<std::size_t>(it - grid.begin());
    const double x0 = grid[i - 1], x1 = grid[i];
    const double f = x1 > x0 ? (y - x0) / (x1 - x0) : 0.0;
    return dollar_prof[i - 1] + f * (dollar_prof[i] - dollar_prof[i - 1]);
}

std::optional<std::size_t> bar_under(std::span<const double> xs, double x) {
    if (xs.empty()) return std::nullopt;
    const auto it = std::lower_bound(xs.begin(), xs.end(), x);
    if (it == xs.end()) return xs.size() - 1;
    return static_cast<std::size_t>(it - xs.begin());
}

std::optional<std::size_t> bar_under(std::span<const double> rows, int cols, double x) {
    if (cols <= 0) return std::nullopt;
    // Whole rows only: 10 values at 4 columns make 2 rows, and the trailing two values are
    // ignored.
    const std::size_t n = rows.size() / static_cast<std::size_t>(cols);
    if (n == 0) return std::nullopt;
    std::size_t lo = 0, hi = n;  // first row whose x is at or right of x
    // Rows before lo have x below the target and rows from hi on do not, so lo ends on the first
    // row at or right of it, or on n when there is none.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (rows[mid * static_cast<std::size_t>(cols)] < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == n ? n - 1 : lo;
}

std::optional<double> vwap_at(std::span<const double> vx, std::span<const double> vy, double x) {
    const std::size_t n = std::min(vx.size(), vy.size());
    if (n == 0) return std::nullopt;
    if (x <= vx[0]) return vy[0];
    if (x >= vx[n - 1]) return vy[n - 1];
    const auto it = std::lower_bound(vx.begin(), vx.begin() + static_cast<std::ptrdiff_t>(n), x);
    const std::size_t i = static_cast<std::size_t>(it - vx.begin());
    // Past this return x lies strictly between vx[i - 1] and vx[i], so the divisor below is above
    // zero. Where several points share one x, the first is taken.
    if (vx[i] == x) return vy[i];
    const double f = (x - vx[i - 1]) / (vx[i] - vx[i - 1]);
    return vy[i - 1] + f * (vy[i] - vy[i - 1]);
}

std::string crosshair_text(const CrossInputs& in) {
    const std::string P = common::format_fixed(in.y, kPrice0);
    const std::string G = fmt_money(in.gamma);
    if (!in.bar) return " " + P + "   " + G + "/1% ";
    const CrossBar& b = *in.bar;
    std::string text = " " + P + " \xC2\xB7 \xCE\xB3 " + G + "/1%\n";
    text += " O " + common::format_fixed(b.open, kPrice0) + " H " + common::format_fixed(b.high, kPrice0) + " L " +
            common::format_fixed(b.low, kPrice0) + " C " + common::format_fixed(b.close, kPrice0) + "\n";
    // Positive when the bar closed above VWAP. Without a VWAP the third line holds only the
    // nearest level, if there is one.
    if (in.vwap) text += " vs VWAP " + common::format_fixed(b.close - *in.vwap, kSigned0);
    const NamedLevel* best = nullptr;
    double dist = 0.0;
    for (const auto& lv : in.levels) {
        // A level of exactly 0 counts as absent, like an empty or non-finite one.
        if (!lv.value || *lv.value == 0.0 || !std::isfinite(*lv.value)) continue;
        const double d = std::fabs(*lv.value - in.y);
        // The list order matters on a tie: the level named first stays.
        if (!best || d < dist) {
            best = &lv;
            dist = d;
        }
    }
    // The distance runs from cursor to level: a level at 20050 with the cursor at 20000 prints
    // +50.
    if (best) text += std::string(" \xC2\xB7 ") + best->name + " " + common::format_fixed(*best->value - in.y, kSigned0) + " ";
    return text;
}

BoxSpot cross_box_at(double x, double y, double w, double h, double left, double top, double right, double bottom) {
    BoxSpot b{x, y - h};
    // With right = 100 and w = 20, a pointer at x = 95 would end the box at 115, so it is turned
    // to start at 75.
    if (b.left + w > right) b.left = x - w;
    if (b.top < top) b.top = y;
    // Turning alone can still leave the box outside in a narrow area or with the pointer beyond
    // it. The max is applied last so that the left and top edges win when the box is larger than
    // the area.
    b.left = std::max(std::min(b.left, right - w), left);
    b.top = std::max(std::min(b.top, bottom - h), top);
    return b;
}

}  // namespace gex_glowmap
