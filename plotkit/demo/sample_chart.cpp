/*
 * Builds a chart of price, volume and flow plots from generated bars and moves it with ticks.
 * build_chart makes the bars first, because the helpers after it read Chart::rows, then adds the
 * items, sets the first view and replots before the heat raster is drawn from the fitted range. A
 * tick rewrites the last row, hands it to SampleCandles and moves the price line. A row holds x,
 * open, high, low and close in that order, with x rising from row to row. SampleCandles keeps its
 * own copy, where paint draws the finished bars and paint_live the last one.
 */
#include "plotkit/demo/sample_chart.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace plotkit::sample {

namespace {

const QColor kUp(0xf2, 0xf2, 0xf7);
const QColor kDown(0x2b, 0x50, 0xb8);

QFont tick_font() {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPointSizeF(8.5);
    return f;
}

void style_axes(std::initializer_list<Axis*> axes) {
    for (Axis* a : axes) {
        a->set_tick_label_color(color("#cfcfe0"));
        a->set_pen(pen("#2a2a3a"));
        a->set_tick_font(tick_font());
    }
}

// Deterministic noise in [-1, 1].
double noise(int i) {
    const double s = std::sin(i * 12.9898 + 78.233) * 43758.5453;
    // Subtracting the floor leaves a value from 0 up to 1 for negative s too: s of -2.25 gives
    // 0.75 and a result of 0.5.
    return 2.0 * (s - std::floor(s)) - 1.0;
}

}  // namespace

// ---- SampleCandles ------------------------------------------------------------------------

void SampleCandles::set(std::vector<Row> rows) {
    rows_ = std::move(rows);
    live_.reset();
    done_bounds_ = QRectF();
    if (!rows_.empty()) {
        live_ = rows_.back();
        if (rows_.size() > 1) {
            // The middle of the sorted gaps sets the width, so one long gap doesn't widen the
            // bars: gaps of 60, 60 and 600 pick 60, and w_ becomes 37.2. A single row has no gap
            // and leaves w_ as it was.
            std::vector<double> gaps;
            for (std::size_t i = 1; i < rows_.size(); ++i) gaps.push_back(rows_[i][0] - rows_[i - 1][0]);
            std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
            w_ = 0.62 * gaps[gaps.size() / 2];
        }
        double lo = INFINITY, hi = -INFINITY;
        // Stops before the last row, whose high and low may still move; bounding_rect adds that
        // one from live_. With lo and hi as first arguments, std::min and std::max pass over a NaN
        // price.
        for (std::size_t i = 0; i + 1 < rows_.size(); ++i) {
            lo = std::min(lo, rows_[i][3]);
            hi = std::max(hi, rows_[i][2]);
        }
        // Half a width is added at both ends: rows at 0, 60 and 120 with w_ 37.2 give x from -18.6
        // to 78.6, since the row at 120 is the live one.
        if (rows_.size() > 1)
            done_bounds_ = QRectF(rows_.front()[0] - w_ / 2, lo, rows_[rows_.size() - 2][0] - rows_.front()[0] + w_, hi - lo);
    }
    update();
    bounds_changed();
}

// Replaces the last row and never appends, so the finished rows stay as set left them. New bounds
// are reported only when the high or low moves outward by more than 1e-9; a tick inside the bar's
// range asks just for the live repaint.
void SampleCandles::live(const Row& row) {
    if (rows_.empty()) return;
    const bool grew = !live_ || row[2] > (*live_)[2] + 1e-9 || row[3] < (*live_)[3] - 1e-9;
    live_ = row;
    rows_.back() = row;
    if (grew) bounds_changed();
    update_live();
}

QRectF SampleCandles::bounding_rect() const {
    QRectF r = done_bounds_;
    if (live_) r = r.united(QRectF((*live_)[0] - w_, (*live_)[3], 2 * w_, std::max((*live_)[2] - (*live_)[3], 1e-9)));
    return r;
}

// Takes in the open and close as well, because paint_rows stretches a wick to the ends of the
// body. The rectangle reaches w_ to each side, twice what the body needs.
QRectF SampleCandles::live_rect() const {
    if (!live_) return {};
    const auto& r = *live_;
    return QRectF(r[0] - w_, std::min({r[1], r[3], r[4]}), 2 * w_, std::max({r[1], r[2], r[4]}) - std::min({r[1], r[3], r[4]}));
}

namespace {

void paint_rows(QPainter& p, const SampleCandles::Row* rows, std::size_t n, double w) {
    // Batched by colour: one pass of wicks and bodies per colour.
    std::vector<QLineF> wicks[2];
    std::vector<QRectF> bodies[2];
    // Bodies without height become lines: bodies are filled with no outline, and a rectangle of
    // zero height would fill nothing.
    std::vector<QLineF> flats[2];
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = rows[i];
        const double x = r[0], o = r[1], h = r[2], l = r[3], c = r[4];
        // The negated comparisons skip NaN along with zero and negative prices.
        if (!(o > 0) || !(c > 0)) continue;
        const int k = c >= o ? 0 : 1;
        const double top = std::max(o, c), bot = std::min(o, c);
        // A high or low that isn't finite falls back to the body's edge, and one inside the body
        // is pushed out to it: open 50, close 48, high 49 and a NaN low give a wick from 48 to 50.
        wicks[k].emplace_back(x, std::isfinite(l) ? std::min(l, bot) : bot, x, std::isfinite(h) ? std::max(h, top) : top);
        if (top - bot < 1e-9)
            flats[k].emplace_back(x - w / 2, bot, x + w / 2, bot);
        else
            bodies[k].emplace_back(x - w / 2, bot, w, top - bot);
    }
    for (int k = 0; k < 2; ++k) {
        const QColor& col = k == 0 ? kUp : kDown;
        p.setPen(pen(col));
        p.setBrush(Qt::NoBrush);
        if (!wicks[k].empty()) p.drawLines(wicks[k].data(), static_cast<int>(wicks[k].size()));
        if (!flats[k].empty()) p.drawLines(flats[k].data(), static_cast<int>(flats[k].size()));
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        if (!bodies[k].empty()) p.drawRects(bodies[k].data(), static_cast<int>(bodies[k].size()));
    }
}

}  // namespace

void SampleCandles::paint(QPainter& p) {
    if (rows_.size() < 2) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    // Only the candles inside the visible data rectangle.
    const QRectF clip = p.clipBoundingRect();
    std::size_t i0 = 0, i1 = rows_.size() - 1;
    if (!clip.isEmpty()) {
        // Widened by w_ so that a bar centred just off the edge still shows its visible half. With
        // bars every 60 from 0, w_ 37.2 and a clip from 100 to 200, the search runs from 62.8 to
        // 237.2 and picks the bars at 120 and 180.
        const double lo = clip.left() - w_, hi = clip.right() + w_;
        // Both searches rely on rows_ being sorted by x, and end one short so that the live row is
        // left to paint_live.
        i0 = static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end() - 1, lo,
                                                       [](const Row& r, double v) { return r[0] < v; }) -
                                      rows_.begin());
        i1 = static_cast<std::size_t>(std::upper_bound(rows_.begin(), rows_.end() - 1, hi,
                                                       [](double v, const Row& r) { return v < r[0]; }) -
                                      rows_.begin());
    }
    if (i1 > i0) paint_rows(p, rows_.data() + i0, i1 - i0, w_);
}

void SampleCandles::paint_live(QPainter& p) {
    if (!live_) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    paint_rows(p, &*live_, 1, w_);
}

// ---- Chart --------------------------------------------------------------------------------

void Chart::tick(double px) {
    // There must be at least one row. The new row goes into rows and to the candles, whose
    // separate copy would otherwise fall behind. The open stays as it is: a bar with close 100 and
    // high 101, ticked to 102.5, ends with both close and high at 102.5.
    auto row = rows.back();
    row[4] = px;
    row[2] = std::max(row[2], px);
    row[3] = std::min(row[3], px);
    rows.back() = row;
    candles->live(row);
    price_line->set_pos(px);
    price_line->set_label_text(QString::number(px, 'f', 2));
}

void Chart::place_gamma_bg() {
    if (!gamma_bg || gamma_bg->columns() == 0) return;
    const Span x = price->x_range();
    // Half a view width on each side carries the bands past both edges: a view from 1000 to 3000
    // gives an image from 0 to 4000. The image from add_gamma_bands has one column, so stretching
    // it sideways doesn't alter its look.
    const double wpad = (x.hi - x.lo) * 0.5;
    const QRectF r = gamma_bg->rect();
    gamma_bg->set_rect(QRectF(x.lo - wpad, r.top(), (x.hi - x.lo) + 2 * wpad, r.height()));
}

void Chart::draw_heat() {
    constexpr int NX = 360, NY = 300;
    const Span xr = price->x_range(), yr = price->y_range();
    // Stored column by column: column c and row r are at c * NY + r, with row 0 at yr.lo.
    std::vector<double> raster(static_cast<std::size_t>(NX * NY), 0.0);
    const double biny = (yr.hi - yr.lo) / NY;
    // Resting levels that leave trails: a price, a strength, and where the trail starts and ends.
    for (int k = 0; k < 28; ++k) {
        const double level = yr.lo + (yr.hi - yr.lo) * (0.04 + 0.92 * (0.5 + 0.5 * noise(k * 7 + 1)));
        const double strength = 0.25 + 0.75 * std::abs(noise(k * 13 + 5));
        const int c0 = static_cast<int>((0.5 + 0.5 * noise(k * 3 + 2)) * NX * 0.7);
        const int c1 = std::min(NX, c0 + 60 + static_cast<int>(std::abs(noise(k * 5 + 9)) * 300));
        const int row = static_cast<int>((level - yr.lo) / biny);
        for (int c = c0; c < c1; ++c) {
            for (int dr = -2; dr <= 2; ++dr) {
                const int r = row + dr;
                if (r < 0 || r >= NY) continue;
                // A trail is five rows thick and fades from its centre: the exponential is 1 at dr
                // 0, about 0.61 at 1 and 0.14 at 2. Strength and flicker are at most 1 as well, so
                // v stays within the levels add_heat sets.
                const double v = strength * std::exp(-dr * dr / 2.0) * (0.85 + 0.15 * noise(c + r * 31));
                double& cell = raster[static_cast<std::size_t>(c) * NY + r];
                // Where trails cross, the stronger value wins; a sum could pass 1.
                cell = std::max(cell, v);
            }
        }
    }
    heat->set_scalars(NX, NY, std::move(raster));
    heat->set_rect(QRectF(xr.lo, yr.lo, xr.hi - xr.lo, yr.hi - yr.lo));
}

namespace {

// A deterministic walk of one-minute bars with an overnight gap that the grid hides.
void make_bars(Chart& c, int candles) {
    const double t0 = 1'700'000'040.0;
    double px = 21000.0;
    for (int i = 0; i < candles; ++i) {
        const double o = px;
        const double cl = o + 3.2 * std::sin(i * 0.37) + 2.1 * std::sin(i * 0.071) + 1.4 * noise(i);
        const double hi = std::max(o, cl) + 1.0 + 2.0 * std::abs(noise(i + 7));
        const double lo = std::min(o, cl) - 1.0 - 2.0 * std::abs(noise(i + 11));
        c.rows.push_back({i * kBarSec, o, hi, lo, cl});
        // x grows evenly while the real time jumps by 15.5 hours from bar candles * 3 / 5 on. With
        // 1000 candles, bars 599 and 600 are one step apart in x but one step plus 15.5 hours
        // apart in real time.
        c.real_ts.push_back(t0 + i * kBarSec + (i >= candles * 3 / 5 ? 15.5 * 3600.0 : 0.0));
        px = cl;
    }
}

void style_price_plot(Plot& p) {
    p.set_grid(true, true, 0.08);
    p.left().set_label(QStringLiteral("NQ price"), color("#cfcfe0"));
    p.left().set_width(72);
    p.bottom().set_tick_labels_visible(false);
    style_axes({&p.left(), &p.bottom()});
    p.set_title(QStringLiteral("<span style='color:#9a9ab0;'>NQ · 1m</span> &nbsp; "
                               "<span style='color:#3ce98a;'>put wall</span> · "
                               "<span style='color:#ff6b6b;'>call wall</span> · "
                               "<span style='color:#ffb43d;'>gamma flip</span>"));
}

// Ladder bands: one row per point, a 7.8-point band around each 10-point bin.
void add_gamma_bands(Chart& c, Plot& p, double lo_all, double hi_all) {
    c.gamma_bg = &p.add_image();
    c.gamma_bg->set_z(-10);
    c.gamma_bg->set_opacity(0.7);
    c.gamma_bg->set_ignore_bounds(true);
    // Bins sit on multiples of 10, with three spare on either side. A low of 20987 and a high of
    // 21043 give k0 20950 and k1 21080, so y0 is 20945, y1 is 21085 and the image has 140 rows of
    // one point each.
    const double k0 = std::floor(lo_all / 10.0) * 10.0 - 30.0, k1 = std::ceil(hi_all / 10.0) * 10.0 + 30.0;
    std::vector<double> ks, g;
    for (double k = k0; k <= k1; k += 10.0) {
        ks.push_back(k);
        g.push_back(std::sin(k * 0.031) * (1.0 + 0.6 * noise(static_cast<int>(k))));
    }
    double gmax = 0;
    for (double v : g) gmax = std::max(gmax, std::abs(v));
    const double y0 = k0 - 5.0, y1 = k1 + 5.0;
    const int ny = static_cast<int>(std::lround(y1 - y0));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(ny) * 4, 0);
    for (int j = 0; j < ny; ++j) {
        const double yc = y0 + j + 0.5;
        std::size_t best = 0;
        for (std::size_t i = 1; i < ks.size(); ++i)
            if (std::abs(yc - ks[i]) < std::abs(yc - ks[best])) best = i;
        // Row centres lie on half points. Around a bin at 5, the rows centred on 0.5 and 9.5 are
        // 4.5 away and stay clear, while the eight from 1.5 to 8.5 are coloured.
        if (std::abs(yc - ks[best]) > 3.9) continue;
        const double s = g[best] / gmax;
        // The power fades weak bins faster than strong ones: s of 1 ends with alpha 235, and s of
        // 0.5 with 54.
        const double a = std::pow(std::abs(s), 2.2);
        const bool pos = s >= 0;
        rgba[j * 4 + 0] = pos ? 255 : 60;
        rgba[j * 4 + 1] = pos ? 107 : 233;
        rgba[j * 4 + 2] = pos ? 107 : 138;
        rgba[j * 4 + 3] = a > 0 ? static_cast<std::uint8_t>(4 + 231 * a) : 0;
    }
    c.gamma_bg->set_rgba(1, ny, std::move(rgba));
    c.gamma_bg->set_rect(QRectF(0, y0, 1, y1 - y0));
}

// The cash session's shading with its open and close lines.
void add_session(Plot& p, int candles) {
    // Counted from bar candles * 3 / 5, where make_bars puts the overnight jump, so the two must
    // change together. With 1500 candles the jump is at bar 900, the open at 930 and the close at
    // 1320.
    const double open_x = (candles * 3 / 5 + 30) * kBarSec, close_x = (candles * 3 / 5 + 420) * kBarSec;
    Region& session = p.add_region(Orientation::Vertical);
    session.set_bounds(open_x, close_x);
    session.set_brush(QBrush(rgba(255, 255, 255, 6)));
    session.set_pen(QPen(Qt::NoPen));
    session.set_z(-9);
    session.set_ignore_bounds(true);
    for (auto [x, text] : {std::pair{open_x, "RTH open"}, {close_x, "cash close"}}) {
        InfiniteLine& l = p.add_line(Orientation::Vertical);
        l.set_pos(x);
        l.set_pen(pen("#4a4a66", 1, Qt::DashLine));
        l.set_label({QString::fromUtf8(text), 0.04, color("#7a7a92"), QBrush(rgba(10, 10, 18, 160)), QPen(Qt::NoPen)});
        l.set_z(-8);
        l.set_ignore_bounds(true);
    }
}

// Two price zones, at 30% and 72% of the bars' range.
void add_zones(Plot& p, double lo_all, double hi_all) {
    for (int k = 0; k < 2; ++k) {
        Region& zone = p.add_region(Orientation::Horizontal);
        const double mid = lo_all + (hi_all - lo_all) * (k == 0 ? 0.3 : 0.72);
        zone.set_bounds(mid - 4, mid + 4);
        zone.set_brush(QBrush(rgba(255, 170, 60, 30)));
        zone.set_pen(pen(rgba(255, 170, 60, 70)));
        zone.set_z(-6);
        zone.set_ignore_bounds(true);
    }
}

// The liquidity heat image; its raster is drawn once the view is fitted.
void add_heat(Chart& c, Plot& p) {
    c.heat = &p.add_image();
    c.heat->set_lut(ColorMap({{0.0, rgba(0, 0, 0, 0)},
                              {0.12, rgba(10, 30, 80, 55)},
                              {0.3, rgba(16, 70, 160, 100)},
                              {0.5, rgba(20, 130, 210, 135)},
                              {0.7, rgba(40, 200, 235, 170)},
                              {0.86, rgba(140, 240, 250, 190)},
                              {0.94, rgba(190, 250, 255, 210)},
                              {1.0, rgba(225, 252, 255, 230)}})
                         .lookup_table());
    c.heat->set_levels(0.0, 1.0);
    c.heat->set_z(-5);
    c.heat->set_ignore_bounds(true);
}

// VWAP and one band each side.
void add_vwap(Chart& c, Plot& p) {
    std::vector<double> xs, vw, up, dn;
    double pv_sum = 0, v_sum = 0;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const auto& r = c.rows[i];
        const double vol = 50 + 40 * std::abs(noise(static_cast<int>(i) + 3));
        // Running sums make each point the volume-weighted mean of all bars so far: typical prices
        // 100 and 110 with volumes 50 and 75 give 100, then 106. vol is at least 50, so v_sum is
        // never zero here.
        pv_sum += (r[2] + r[3] + r[4]) / 3 * vol;
        v_sum += vol;
        xs.push_back(r[0]);
        vw.push_back(pv_sum / v_sum);
        up.push_back(pv_sum / v_sum + 12);
        dn.push_back(pv_sum / v_sum - 12);
    }
    c.vwap = &p.add_curve();
    c.vwap->set_pen(pen("#ffd24a", 1.6, Qt::DashLine));
    c.vwap->set_z(3);
    for (auto* ys : {&up, &dn}) {
        Curve& band = p.add_curve();
        band.set_pen(pen(rgba(255, 210, 74, 110), 1.0, Qt::DotLine));
        band.set_z(3);
        band.set_data(xs, *ys);
    }
    // Has to come last: xs is moved away here, and both bands take their x values from it.
    c.vwap->set_data(std::move(xs), std::move(vw));
}

// Labelled lines: walls (thick, boxed labels), references (dashed tags) and shelves.
void add_labelled_lines(Chart& c, Plot& p, int labelled_lines) {
    const struct {
        const char* name;
        const char* col;
        double width;
        Qt::PenStyle style;
    } walls[] = {{"Call Wall", "#ff6b6b", 2.6, Qt::SolidLine}, {"Put Wall", "#3ce98a", 2.6, Qt::SolidLine},
                 {"Gamma Flip", "#ffb43d", 2.4, Qt::SolidLine}, {"\u2605 HVL (magnet)", "#ff5cf0", 3.2, Qt::SolidLine},
                 {"far CW", "#b85a5a", 1.1, Qt::DashLine},      {"far PW", "#3f9a6a", 1.1, Qt::DashLine}};
    const char* refs[] = {"PDH", "PDL", "ONH", "ONL", "SET", "wOPEN"};
    // Spread over the prices of the first view (the newest 425 bars).
    double lo_view = INFINITY, hi_view = -INFINITY;
    for (std::size_t i = c.rows.size() > 425 ? c.rows.size() - 425 : 0; i < c.rows.size(); ++i) {
        lo_view = std::min(lo_view, c.rows[i][3]);
        hi_view = std::max(hi_view, c.rows[i][2]);
    }
    // Sends consecutive lines to distant slots. With 60 lines the step is 60 / 12 = 5: walls take
    // slots 0, 30, 10, 40, 20 and 50, references 5, 35, 15, 45, 25 and 55. The step is nonzero
    // only from 12 lines up.
    const int order[] = {0, 3, 1, 4, 2, 5};
    for (int k = 0; k < labelled_lines; ++k) {
        InfiniteLine& l = p.add_line(Orientation::Horizontal);
        // Walls and references interleaved with the shelves so each kind covers the view.
        const int slot = k < 12 ? (k < 6 ? order[k] * 2 : order[k - 6] * 2 + 1) * (labelled_lines / 12) : k;
        const double y = lo_view + (hi_view - lo_view) * ((slot % labelled_lines) + 0.5) / labelled_lines;
        l.set_pos(y);
        l.set_ignore_bounds(true);
        if (k < 6) {
            const auto& w = walls[k];
            const QColor col = color(w.col);
            l.set_pen(pen(col, w.width, w.style));
            l.set_label({QString::fromUtf8(w.name) + QStringLiteral("  ") + QString::number(std::lround(y)), 0.015,
                         Qt::white, QBrush(col.darker(150)), pen(col)});
            l.set_z(5);
        } else if (k < 12) {
            const QColor col = color(k % 2 ? "#9aa0b5" : "#6f7da0");
            l.set_pen(pen(col, 1.0, Qt::DashLine));
            l.set_label({QString::fromUtf8(refs[k - 6]) + QStringLiteral(" ") + QString::number(std::lround(y)),
                         k % 2 ? 0.955 : 0.895, col, QBrush(rgba(6, 6, 14, 160)), QPen(Qt::NoPen)});
            l.set_z(4);
        } else {
            l.set_pen(pen("#3ce98a96", 1.0, Qt::DotLine));
            // Consecutive shelves step through label positions 0.55, 0.69 and 0.83, so labels at
            // neighbouring prices don't cover each other.
            l.set_label({QStringLiteral("shelf ") + QString::number(std::lround(y)), 0.55 + 0.14 * (k % 3), color("#9fe8c4"),
                         QBrush(rgba(7, 7, 12, 205)), QPen(Qt::NoPen)});
            l.set_z(1);
        }
        c.labelled_lines.push_back(&l);
    }
}

// Rejection marks: pixel-sized symbols, each with its own style.
void add_rejection_marks(const Chart& c, Plot& p, int candles) {
    std::vector<Spot> spots;
    // Needs at least 300 candles, or the index would start below zero. Each step of 37 raises i /
    // 37 by one, so the marks alternate between 3 points above a high and 3 points below a low.
    for (int i = candles - 300; i < candles; i += 37) {
        const auto& r = c.rows[static_cast<std::size_t>(i)];
        const bool up = (i / 37) % 2 == 0;
        spots.push_back({r[0], up ? r[2] + 3 : r[3] - 3, up ? Symbol::TriangleDown : Symbol::Triangle, 9.0,
                         QBrush(color(up ? "#ff6b6b" : "#3ce98a")), QPen(Qt::NoPen)});
    }
    Scatter& marks = p.add_scatter();
    marks.set_spots(std::move(spots));
    marks.set_z(9);
}

// Price line: moves on every tick, so it lives on its own layer.
void add_price_line(Chart& c, Plot& p) {
    c.price_line = &p.add_line(Orientation::Horizontal);
    c.price_line->set_pen(pen("#ffb43d", 1.0));
    c.price_line->set_label({QString::number(c.rows.back()[4], 'f', 2), 0.985, color("#07070c"), QBrush(color("#ffb43d")),
                             QPen(Qt::NoPen)});
    c.price_line->set_pos(c.rows.back()[4]);
    c.price_line->set_z(7);
    c.price_line->set_ignore_bounds(true);
    // The canvas paints live items apart from the plot buffer and puts layers of higher z over
    // them, so the marks at 9 and the crosshair at 20 stay above this line.
    c.price_line->set_live(true);
}

// Volume plot, x-linked to the price plot.
void build_volume_plot(Chart& c, Plot& pv, Plot& p) {
    pv.set_grid(false, true, 0.08);
    pv.left().set_label(QStringLiteral("vol"), color("#9a9ab0"));
    pv.left().set_width(72);
    pv.bottom().set_tick_labels_visible(false);
    style_axes({&pv.left(), &pv.bottom()});
    pv.set_mouse_enabled(true, false);
    pv.link_x(p);
    pv.set_fit_visible_only(true);
    pv.set_auto_fit(Dim::Y, true);
    std::vector<double> xs, vol;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        xs.push_back(c.rows[i][0]);
        vol.push_back(60 + 40 * std::abs(noise(static_cast<int>(i) + 3)) + 30 * std::abs(std::sin(i * 0.05)));
    }
    c.volume_bars = &pv.add_bars();
    c.volume_bars->set_vertical(xs, vol, 40.0);
    c.volume_bars->set_brush(QBrush(color("#444")));
    c.volume_bars->set_pen(QPen(Qt::NoPen));
}

// Gap-free time labels: each grid x read as the real time between its neighbouring bars.
void set_time_labels(Axis& axis, const std::vector<double>& gx, const std::vector<double>& rt) {
    axis.set_tick_spacing(TickSpacing::Time);
    // gx and rt are captured by value, because the axis calls this after the caller's vectors are
    // gone. Each value gets one string, empty outside the bars, so labels stay paired with their
    // ticks.
    axis.set_labels(labels_from([gx, rt](const std::vector<double>& values, double) {
        std::vector<QString> out;
        for (double v : values) {
            if (gx.size() < 2 || v < gx.front() - 0.5 || v > gx.back() + 0.5) {
                out.emplace_back();
                continue;
            }
            // Finds the first bar at or after v and interpolates from the one before: bars at x 60
            // and 120 with real times 1000 and 1060 put v of 90 at 1030. A tick exactly on a later
            // bar has f of 1 and gets that bar's own time.
            const auto it = std::lower_bound(gx.begin(), gx.end(), v);
            double t;
            if (it == gx.begin()) {
                t = rt.front();
            } else if (it == gx.end()) {
                t = rt.back();
            } else {
                const std::size_t i = static_cast<std::size_t>(it - gx.begin());
                const double f = (v - gx[i - 1]) / (gx[i] - gx[i - 1]);
                t = rt[i - 1] + f * (rt[i] - rt[i - 1]);
            }
            out.push_back(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString(QStringLiteral("HH:mm")));
        }
        return out;
    }));
}

void add_flow_curves(Chart& c, Plot& fp, const std::vector<double>& gx) {
    std::vector<double> cvd, tide;
    double acc = 0, tacc = 0;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        acc += (c.rows[i][4] - c.rows[i][1]) * 40 + 15 * noise(static_cast<int>(i) + 17);
        tacc += 3 * std::sin(i * 0.013) + noise(static_cast<int>(i) + 23);
        cvd.push_back(acc);
        tide.push_back(tacc);
    }
    InfiniteLine& zero = fp.add_line(Orientation::Horizontal);
    zero.set_pen(pen("#3a3a4d"));
    c.cvd = &fp.add_curve();
    c.cvd->set_pen(pen("#39d0ff", 1.5));
    c.cvd->set_data(gx, std::move(cvd));
    c.tide = &fp.add_curve(YAxis::Right);
    c.tide->set_pen(pen("#ffe14d", 1.2));
    // Starting at 10 gives the right axis a range even for a flat curve, and using m both ways
    // keeps zero in its middle. The peak must be read before tide is moved into the curve.
    double m = 10;
    for (double v : tide) m = std::max(m, std::abs(v));
    c.tide->set_data(gx, std::move(tide));
    fp.set_y_range(-m, m, 0.1, YAxis::Right);
    fp.set_fit_visible_only(true);
}

// Flow plot: CVD on the left axis, dealer pressure on the right one, gap-free time labels.
void build_flow_plot(Chart& c, Plot& fp, Plot& p) {
    fp.set_grid(false, true, 0.06);
    fp.left().set_label(QStringLiteral("CVD"), color("#39d0ff"));
    fp.left().set_width(72);
    style_axes({&fp.left(), &fp.bottom(), &fp.right()});
    fp.right().set_visible(true);
    // Comes after style_axes, which would overwrite this colour with the common one.
    fp.right().set_tick_label_color(color("#ffe14d"));
    fp.right().set_label(QString::fromUtf8("\u0394pressure"), color("#ffe14d"));
    fp.set_max_height(170);
    fp.set_mouse_enabled(true, false);
    fp.link_x(p);
    std::vector<double> gx, rt;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        gx.push_back(c.rows[i][0]);
        rt.push_back(c.real_ts[i]);
    }
    set_time_labels(fp.bottom(), gx, rt);
    add_flow_curves(c, fp, gx);
}

void set_banner(GridLabel& banner) {
    banner.set_html(QStringLiteral(
        "<span style='color:#3ce98a;'>\u25B2 LONG bias 0.62</span> &nbsp;\u00B7&nbsp; "
        "<span style='color:#ffb43d;'>flip 21,040</span> &nbsp;\u00B7&nbsp; "
        "<span style='color:#ff6b6b;'>call wall 21,120</span> &nbsp;\u00B7&nbsp; "
        "<span style='color:#9a9ab0;'>feed ok \u00B7 1m</span> &nbsp;\u00B7&nbsp; "
        "<span style='color:#7a7a92;'>plotkit sample</span>"));
    banner.set_font(tick_font());
}

// Book readout labels at the right edge, around ymid.
void add_book_readout(Plot& p, double x, double ymid) {
    for (int k = 0; k < 8; ++k) {
        TextItem& t = p.add_text();
        // Eight labels 6 points apart, centred on ymid: the offsets run from -21 to 21 without a
        // 0, so four lie below it and four above.
        const double y = ymid + (k - 3.5) * 6.0;
        t.set_text(QString::number(40 + (k * 37) % 190));
        t.set_color(color(y < ymid ? "#8fe8b0" : "#ff9f9f"));
        t.set_anchor(1.0, 0.5);
        t.set_pos(x, y);
        t.set_z(6);
        t.set_ignore_bounds(true);
    }
}

// Crosshair with a rich-text readout.
void add_crosshair(Chart& c, Plot& p) {
    const auto& r = c.rows[c.rows.size() - 120];
    for (Orientation o : {Orientation::Vertical, Orientation::Horizontal}) {
        InfiniteLine& l = p.add_line(o);
        l.set_pen(pen("#6a6a85", 1, Qt::DotLine));
        l.set_pos(o == Orientation::Vertical ? r[0] : r[4]);
        l.set_z(20);
        l.set_ignore_bounds(true);
    }
    c.readout = &p.add_text();
    // Each arg() call fills the lowest-numbered marker left. The percent sign before <br> has no
    // digit after it, so it stays as text.
    c.readout->set_html(QStringLiteral(" %1 \u00B7 \u03B3 <b>$1.2B</b>/1%<br> O %2 H %3 L %4 C %5 ")
                            .arg(std::lround(r[4]))
                            .arg(std::lround(r[1]))
                            .arg(std::lround(r[2]))
                            .arg(std::lround(r[3]))
                            .arg(std::lround(r[4])));
    c.readout->set_color(color("#e8e8f4"));
    c.readout->set_fill(QBrush(rgba(6, 6, 14, 220)));
    c.readout->set_anchor(0, 1);
    c.readout->set_offset(8, -8);
    c.readout->set_pos(r[0], r[4]);
    c.readout->set_z(20);
    c.readout->set_ignore_bounds(true);
}

}  // namespace

// The chart holds plain pointers to plots and items that live in the grid, so it must not be used
// once the grid is gone. candles has to be at least 300 for the rejection marks.
std::unique_ptr<Chart> build_chart(PlotGrid& grid, int candles, int labelled_lines) {
    auto chart = std::make_unique<Chart>();
    Chart& c = *chart;
    c.grid = &grid;
    make_bars(c, candles);
    double lo_all = INFINITY, hi_all = -INFINITY;
    for (const auto& r : c.rows) {
        lo_all = std::min(lo_all, r[3]);
        hi_all = std::max(hi_all, r[2]);
    }

    Plot& p = grid.add_plot(0);
    Plot& pv = grid.add_plot(1);
    Plot& fp = grid.add_plot(2);
    c.price = &p;
    c.volume = &pv;
    c.flow = &fp;
    c.banner = &grid.add_label(3);

    style_price_plot(p);
    add_gamma_bands(c, p, lo_all, hi_all);
    add_session(p, candles);
    add_zones(p, lo_all, hi_all);
    add_heat(c, p);
    c.candles = &p.add(std::make_unique<SampleCandles>());
    c.candles->set(c.rows);
    add_vwap(c, p);
    add_labelled_lines(c, p, labelled_lines);
    add_rejection_marks(c, p, candles);
    add_price_line(c, p);

    build_volume_plot(c, pv, p);
    build_flow_plot(c, fp, p);
    set_banner(*c.banner);
    grid.set_row_stretch(0, 5);
    grid.set_row_stretch(1, 1);
    grid.set_row_stretch(2, 1);

    // First view: the newest 400 bars and some room on the right; y follows the visible candles.
    const double x_last = c.rows.back()[0];
    p.set_x_range(x_last - 400 * kBarSec, x_last + 25 * kBarSec);
    p.set_fit_visible_only(true);
    p.set_auto_fit(Dim::Y, true);
    add_book_readout(p, x_last + 25 * kBarSec, c.rows.back()[4]);
    add_crosshair(c, p);

    // The plain pointer stays valid when the unique_ptr moves to the caller, since the Chart
    // itself doesn't move. The chart has to live for as long as the plot can report range changes.
    p.on_range_changed([chart = chart.get()](const RangeChange&) { chart->place_gamma_bg(); });
    grid.replot_now();  // runs the fits, so the heat raster covers the fitted view
    // Called directly as well, so the bands get their width even if the replot reported no range
    // change.
    c.place_gamma_bg();
    c.draw_heat();
    return chart;
}

}  // namespace plotkit::sample
