/*
 * Computes the chart's candles, view ranges, wall labels and ladder background as plain values.
 * Rows come in as pointers or BarArray and go out as new arrays or ranges, and no state is kept
 * between calls. first_view frames the newest rows, and follow_view later shifts that frame by the
 * same proportions, falling back to first_view when the current width is unusable. For labels,
 * parse_level_stats reads the scorecard, wall_kind maps a wall key to a scorecard kind,
 * wall_suffix turns that entry into text and wall_label appends it.
 */
#include "desk1/chart/chart_core.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "common/format.h"
#include "common/json.h"
#include "common/numeric.h"
#include "desk1/chart/bars.h"
#include "desk1/money.h"

namespace gex_glowmap::chart {

BarArray tf_agg(const double* rows, std::size_t m, int cols, int kk, std::size_t s0) {
    // Column 5 is the last one kept, so a row of seven columns loses its seventh on both paths
    // below.
    const int out_cols = std::min(cols, 6);
    BarArray out;
    out.cols = out_cols;
    if (m == 0) return out;
    const auto c = static_cast<std::size_t>(cols);
    if (kk > 1 && m >= 2) {
        // The one aggregation of the chart drawing; its candles already have these columns.
        BarTable t = gex_glowmap::tf_agg(BarsView{{rows, m * c}, cols}, s0, kk);
        out.cols = t.cols;
        out.data = std::move(t.data);
        return out;
    }
    // One bar per candle: the rows themselves, without a seventh column.
    out.data.reserve(m * static_cast<std::size_t>(out_cols));
    for (std::size_t r = 0; r < m; ++r) out.data.insert(out.data.end(), rows + r * c, rows + r * c + out_cols);
    return out;
}

std::array<double, 5> forming_candle(const BarArray& o, int k) {
    const std::size_t n = o.rows();
    const auto kk = static_cast<std::size_t>(tf_k(k));
    // Integer division drops the remainder: 13 rows at k = 5 give 12 / 5 * 5 = 10, so the candle
    // spans rows 10 to 12. With 15 rows it is 14 / 5 * 5 = 10, a full candle that still counts as
    // forming until row 15 arrives.
    const std::size_t i0 = (n - 1) / kk * kk;
    double hi = o.at(i0, 2);
    double lo = o.at(i0, 3);
    for (std::size_t r = i0 + 1; r < n; ++r) {
        hi = std::max(hi, o.at(r, 2));
        lo = std::min(lo, o.at(r, 3));
    }
    return {o.at(n - 1, 0), o.at(i0, 1), hi, lo, o.at(n - 1, 4)};
}

std::optional<ViewRange> first_view(const BarArray& o, int bars) {
    const std::size_t n = o.rows();
    if (n == 0) return std::nullopt;
    // The comparison comes before the subtraction because the unsigned difference would wrap when
    // there are fewer rows than bars.
    const std::size_t i0 = n > static_cast<std::size_t>(bars) ? n - static_cast<std::size_t>(bars) : 0;
    double lo = o.at(i0, 3);
    double hi = o.at(i0, 2);
    for (std::size_t r = i0; r < n; ++r) {
        lo = std::min(lo, o.at(r, 3));
        hi = std::max(hi, o.at(r, 2));
    }
    double pad = 0.15 * (hi - lo);
    // A flat range would give a view of zero height, so the pad then comes from the price itself.
    if (pad == 0.0) pad = 0.01 * hi;
    const double t0 = o.at(i0, 0);
    const double t1 = o.at(n - 1, 0);
    const double span = std::max(t1 - t0, 600.0);
    // For bars only 60 apart the span is raised to 600, which leaves 12 on the left and 60 on the
    // right.
    return ViewRange{t0 - 0.02 * span, t1 + 0.1 * span, lo - pad, hi + pad};
}

std::optional<ViewRange> follow_view(const BarArray& o, const ViewRange& cur) {
    const std::size_t n = o.rows();
    if (n == 0) return std::nullopt;
    const double w = cur.x1 - cur.x0;
    // Written as a negated comparison so that a NaN width also takes the first view.
    if (!(w > 0.0) || !std::isfinite(w)) return first_view(o);
    const double t1 = o.at(n - 1, 0);
    ViewRange v = cur;
    // The first view is 0.02 + 1 + 0.1 = 1.12 spans wide with 0.1 of them to the right of the
    // newest bar. At a width of 1120 the right edge therefore lies 100 past that bar.
    v.x1 = t1 + w * (0.1 / 1.12);
    v.x0 = v.x1 - w;
    // The same edges give the same view: no change, however the edges were rounded.
    const bool x_moves = std::fabs(v.x1 - cur.x1) > 1e-9 * w;
    const bool y_leaves = o.at(n - 1, 2) > cur.y1 || o.at(n - 1, 3) < cur.y0;
    if (!x_moves && !y_leaves) return std::nullopt;
    // Only the price range needs fitting here, so the exact old edges are put back and rounding
    // cannot creep into x.
    if (!x_moves) v.x0 = cur.x0, v.x1 = cur.x1;
    double lo = o.at(n - 1, 3), hi = o.at(n - 1, 2);
    // Walks back from the newest row and stops at the first one left of the view, which relies on
    // x ascending. The test r-- > 0 compares before it decrements, so the unsigned index ends
    // cleanly after row 0.
    for (std::size_t r = n; r-- > 0 && o.at(r, 0) >= v.x0;) {
        lo = std::min(lo, o.at(r, 3));
        hi = std::max(hi, o.at(r, 2));
    }
    double pad = 0.15 * (hi - lo);
    if (pad == 0.0) pad = 0.01 * hi;
    v.y0 = lo - pad;
    v.y1 = hi + pad;
    return v;
}

std::vector<double> boost_intensity(std::span<const double> inten, double boost) {
    std::vector<double> out(inten.size());
    // Clamping first keeps a negative base away from pow, which gives NaN for a fractional
    // exponent.
    for (std::size_t i = 0; i < inten.size(); ++i) out[i] = std::pow(std::clamp(inten[i], 0.0, 1.0), boost);
    return out;
}

namespace {

// A number field: absent or null gives none; a value of another type marks the entry bad.
std::optional<double> num_field(const common::JsonValue& e, std::string_view key, bool& bad) {
    const common::JsonValue* v = common::member(e, key);
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsNumber()) {
        bad = true;
        return std::nullopt;
    }
    return v->GetDouble();
}

}  // namespace

LevelStats parse_level_stats(std::string_view text) {
    LevelStats out;
    common::JsonDocument doc;
    try {
        // A parse error ends in an empty map, so the labels simply go without a suffix.
        doc = common::parse_json(text);
    } catch (...) {
        return out;
    }
    if (!doc.IsObject()) return out;
    const common::JsonValue& root = doc;
    for (const auto& member : root.GetObject()) {
        const common::JsonValue& e = member.value;
        if (!e.IsObject()) continue;
        LevelStat s;
        if (const common::JsonValue* nr = common::member(e, "no_read"); nr && !nr->IsNull()) {
            if (nr->IsBool())
                s.no_read = nr->GetBool();
            else
                s.bad = true;
        }
        // Presence is stored apart from the value: a shrunk_pct of null still counts as there, and
        // wall_suffix then shows nothing instead of falling back to reject_pct.
        s.has_shrunk = common::member(e, "shrunk_pct") != nullptr;
        s.shrunk_pct = num_field(e, "shrunk_pct", s.bad);
        s.reject_pct = num_field(e, "reject_pct", s.bad);
        s.reject = num_field(e, "reject", s.bad).value_or(0.0);
        s.brk = num_field(e, "brk", s.bad).value_or(0.0);
        out.emplace(std::string(member.name.GetString(), member.name.GetStringLength()), s);
    }
    return out;
}

std::string_view wall_kind(std::string_view key) {
    if (key == "near_cw" || key == "call_wall") return "call_wall";
    if (key == "near_pw" || key == "put_wall") return "put_wall";
    if (key == "flip") return "flip";
    if (key == "hvl") return "hvl";
    return "";
}

constexpr std::string_view SEP = "  \xC2\xB7  ";
// The palette's gamma sign colours: positive or zero red, negative green.
constexpr std::array<std::uint8_t, 3> POS_RGB = {255, 107, 107};
constexpr std::array<std::uint8_t, 3> NEG_RGB = {60, 233, 138};

std::string wall_suffix(const LevelStats& stats, std::string_view kind) {
    const auto it = stats.find(kind);
    if (it == stats.end() || it->second.bad) return "";
    const LevelStat& e = it->second;
    if (e.no_read) return std::string(SEP) + "no read";
    // With shrunk_pct 71, reject 54 and brk 22 the suffix reads "71% rej (76)". A percentage of
    // zero or a count of zero gives no suffix at all.
    const std::optional<double> q = e.has_shrunk ? e.shrunk_pct : e.reject_pct;
    const double n = e.reject + e.brk;
    if (!q || *q == 0.0 || n == 0.0 || !std::isfinite(*q) || !std::isfinite(n)) return "";
    return std::string(SEP) + common::format_spec(*q, ".0f") + "% rej (" +
           std::to_string(static_cast<long long>(n)) + ")";
}

std::string wall_label(std::string_view name, double v, double dollar, std::optional<double> last_close,
                       std::string_view suffix) {
    std::string s(name);
    s += "  ";
    s += common::format_spec(v, ",.0f");
    if (dollar != 0.0) {
        s += SEP;
        s += fmt_money(dollar);
    }
    // The distance is signed, wall minus close, so a wall above the price shows a plus.
    if (last_close && *last_close != 0.0) {
        s += SEP;
        s += common::shown_spec(v - *last_close, "+,.0f");
    }
    s += suffix;
    return s;
}

std::optional<LadderImage> ladder_image(std::span<const double> bins, std::span<const double> gamma,
                                        int max_rows) {
    if (bins.size() != gamma.size()) throw std::invalid_argument("ladder bins and values differ in length");
    const std::size_t nb = bins.size();
    if (nb < 3) return std::nullopt;
    for (double b : bins)
        if (!std::isfinite(b)) return std::nullopt;
    std::vector<double> absg(nb);
    for (std::size_t i = 0; i < nb; ++i) absg[i] = std::fabs(gamma[i]);
    // Scaling by the 96th percentile instead of the maximum lets a few huge bins saturate at 1
    // without dimming all the others. When the percentile is zero, 1 stands in to avoid dividing
    // by zero.
    double gclip = common::percentile(absg, 96.0);
    if (gclip == 0.0) gclip = 1.0;
    std::vector<double> s(nb);
    for (std::size_t i = 0; i < nb; ++i) s[i] = std::clamp(gamma[i] / gclip, -1.0, 1.0);

    LadderImage img;
    img.y0 = *std::min_element(bins.begin(), bins.end()) - 5.0;
    img.y1 = *std::max_element(bins.begin(), bins.end()) + 5.0;
    const double span = img.y1 - img.y0;
    const int cap = std::max(8, max_rows);
    double step = 1.0;
    if (span > cap) {
        img.ny = cap;
        step = span / cap;
    } else {
        img.ny = std::max(8, static_cast<int>(std::nearbyint(span)));
    }
    // Row centres lie step apart, so a bin can be up to half a step from the nearest one. At step
    // 10 the reach is 5, since 3.9 would let some bins fall between rows and vanish.
    const double reach = std::max(3.9, 0.5 * step);
    img.rgba.assign(static_cast<std::size_t>(img.ny) * 4, 0);
    // Strictly ascending bins (the ladder's own order) let the nearest bin be walked upward with the
    // rows; any other order is searched in full. Ties keep the earlier bin either way.
    const bool ascending = std::adjacent_find(bins.begin(), bins.end(), std::greater_equal<>()) == bins.end();
    // The index carries over from row to row: yc only rises, so the nearest of ascending bins
    // never moves back down, and the whole image costs about rows plus bins steps.
    std::size_t walk = 0;
    for (int j = 0; j < img.ny; ++j) {
        const double yc = img.y0 + (j + 0.5) * step;
        std::size_t idx = 0;
        double best = std::numeric_limits<double>::infinity();
        if (ascending) {
            while (walk + 1 < nb && std::fabs(yc - bins[walk + 1]) < std::fabs(yc - bins[walk])) ++walk;
            idx = walk;
            best = std::fabs(yc - bins[walk]);
        } else {
            for (std::size_t i = 0; i < nb; ++i) {
                const double d = std::fabs(yc - bins[i]);
                if (d < best) {
                    best = d;
                    idx = i;
                }
            }
        }
        const double sv = s[idx];
        const double a = std::pow(best <= reach ? std::fabs(sv) : 0.0, 2.2);
        std::uint8_t* px = &img.rgba[static_cast<std::size_t>(j) * 4];
        const std::array<std::uint8_t, 3>& rgb = sv >= 0.0 ? POS_RGB : NEG_RGB;
        std::copy(rgb.begin(), rgb.end(), px);
        // A scaled value of 0.5 gives 0.5^2.2, about 0.218, and so alpha 54; the full value 1
        // gives 235. The offset of 4 keeps faint bins from rounding down to nothing, while rows
        // out of reach stay fully transparent.
        px[3] = a > 0.0 ? static_cast<std::uint8_t>(4.0 + 231.0 * a) : 0;
    }
    return img;
}

}  // namespace gex_glowmap::chart
