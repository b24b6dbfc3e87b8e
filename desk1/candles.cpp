#include "desk1/candles.h"

#include <QImage>
#include <QPaintEngine>
#include <QRegion>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/numeric.h"
#include "plotkit/style.h"

namespace gex_glowmap {

Candles::Candles() : plotkit::CustomItem(/*with_live_part=*/true) {}

const QColor& Candles::UP() {
    static const QColor c(0xf2, 0xf2, 0xf7);
    return c;
}

const QColor& Candles::DN() {
    static const QColor c(0x2b, 0x50, 0xb8);
    return c;
}

void Candles::set(std::vector<CandleRow> data) {
    data_ = std::move(data);
    if (data_.empty()) {
        done_box_ = QRectF();
        _live.reset();
        _skey.reset();
        bounds_changed();
        update();
        return;
    }
    if (data_.size() > 1) {
        std::vector<double> dx;
        dx.reserve(data_.size() - 1);
        for (std::size_t i = 1; i < data_.size(); ++i) dx.push_back(data_[i][0] - data_[i - 1][0]);
        _w = 0.62 * common::median(dx);
    } else {
        _w = 0.62 * 60.0;
    }
    const CandleRow& last = data_.back();
    _live = std::array<double, 5>{last[0], last[1], last[2], last[3], last[4]};

    const std::span<const CandleRow> done(data_.data(), data_.size() - 1);
    const auto key = done.empty() ? std::make_tuple(std::size_t{0}, 0.0, 0.0)
                                  : std::make_tuple(done.size(), done.front()[0], done.back()[0]);
    if (!_skey || *_skey != key) {
        _skey = key;
        _build(done);
    }
    bounds_changed();
    update();
}

namespace {

// The drawn wick of a candle: a wick end further than 2 % of the price from the body's far edge
// is a bad print and is clamped to the body.
struct Shape {
    double top, bot, lo_w, hi_w;
    bool up;
};

std::optional<Shape> shape(const double* row) {
    const double o = row[1], h = row[2], l = row[3], c = row[4];
    if (!(std::isfinite(o) && std::isfinite(c) && o > 0.0 && c > 0.0)) return std::nullopt;
    const double top = std::max(o, c);
    const double bot = std::min(o, c);
    const double lo_w = std::isfinite(l) && l > 0.0 && l <= bot && top - l < 0.02 * c ? l : bot;
    const double hi_w = std::isfinite(h) && h >= top && h - bot < 0.02 * c ? h : top;
    return Shape{top, bot, lo_w, hi_w, c >= o};
}

}  // namespace

void Candles::_build(std::span<const CandleRow> rows) {
    ++recordings_;
    done_box_ = QRectF();
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (const auto& r : rows) {
        const auto s = shape(r.data());
        if (!s) continue;
        x0 = std::min(x0, r[0] - _w / 2);
        x1 = std::max(x1, r[0] + _w / 2);
        y0 = std::min(y0, s->lo_w);
        y1 = std::max(y1, s->hi_w);
    }
    if (x0 <= x1) done_box_ = QRectF(x0, y0, x1 - x0, std::max(y1 - y0, 1e-9));
}

void Candles::live(std::span<const double> row) {
    if (data_.empty()) return;
    if (row.size() < 5) throw std::invalid_argument("a forming candle needs x, open, high, low, close");
    const std::array<double, 5> r{row[0], row[1], row[2], row[3], row[4]};
    const bool grew = !_live || r[2] > (*_live)[2] + 1e-9 || r[3] < (*_live)[3] - 1e-9;
    _live = r;
    std::copy(r.begin(), r.end(), data_.back().begin());
    if (grew) bounds_changed();
    update_live();
}

namespace {

// Device pixels of one candle under a scale-only data-to-device mapping: the wick one pixel wide
// and the body with its one-pixel outline, snapped to whole pixels, so the rectangles fill
// without antialiasing work.
// Adds a rectangle of one colour's batch, joined to one of the last two (a candle's wick and
// body) when the two share their columns and meet: dense candles then fill their pixels in far
// fewer rectangles, and the pixels filled are the same.
void push_joined(std::vector<QRect>& out, const QRect& r) {
    for (std::size_t back = 1; back <= 2 && back <= out.size(); ++back) {
        QRect& last = out[out.size() - back];
        if (last.left() == r.left() && last.width() == r.width() && r.top() <= last.bottom() + 1 &&
            last.top() <= r.bottom() + 1) {
            last = last.united(r);
            return;
        }
    }
    out.push_back(r);
}

// static_cast<int>(std::lround(v)) (halves away from zero) without the library call: a few
// thousand candles round six times each on every paint. The fraction below a billion is exact.
int round_px(double v) {
    if (!(std::abs(v) < 1e9)) return static_cast<int>(std::lround(v));
    const auto whole = static_cast<long long>(v);
    const double frac = v - static_cast<double>(whole);
    return static_cast<int>(whole + (frac >= 0.5) - (frac <= -0.5));
}

void add_pixels(std::vector<QRect>& out, const QTransform& t, double x, const Shape& s, double w) {
    const double xc = t.m11() * x + t.dx();
    const double hw = std::abs(t.m11()) * w / 2;
    auto py = [&](double v) { return t.m22() * v + t.dy(); };
    const double w_top = std::min(py(s.lo_w), py(s.hi_w)), w_bot = std::max(py(s.lo_w), py(s.hi_w));
    const double b_top = std::min(py(s.bot), py(s.top)), b_bot = std::max(py(s.bot), py(s.top));
    const int wx = round_px(xc - 0.5);
    const int wt = round_px(w_top - 0.5);
    push_joined(out, QRect(wx, wt, 1, std::max(1, round_px(w_bot + 0.5) - wt)));
    const int l = round_px(xc - hw - 0.5);
    const int r = round_px(xc + hw + 0.5);
    const int bt = round_px(b_top - 0.5);
    const int bb = s.top - s.bot < 1e-9 ? bt + 1 : round_px(b_bot + 0.5);
    push_joined(out, QRect(l, bt, std::max(1, r - l), std::max(1, bb - bt)));
}

using Rows = std::pair<int, int>;  // first and last row, inclusive
using Strip = detail::UnionScratch::Strip;

// Sets the bits of every pixel of rects (clipped to box): a bit column of `words` words per
// pixel column of box, row 0 at the low bit of the first word.
void set_bit_columns(const std::vector<QRect>& rects, const QRect& box, int words, std::vector<quint64>& bits) {
    bits.assign(static_cast<std::size_t>(words) * box.width(), 0);
    for (const QRect& whole : rects) {
        const QRect r = whole & box;
        if (r.isEmpty()) continue;
        const int y0 = r.top() - box.top(), y1 = r.bottom() - box.top();
        const int w0 = y0 / 64, w1 = y1 / 64;
        const quint64 m0 = ~quint64{0} << (y0 % 64), m1 = ~quint64{0} >> (63 - y1 % 64);
        quint64* col = bits.data() + static_cast<std::size_t>(r.left() - box.left()) * words;
        for (int x = r.left(); x <= r.right(); ++x, col += words) {
            if (w0 == w1) {
                col[w0] |= m0 & m1;
                continue;
            }
            col[w0] |= m0;
            std::fill(col + w0 + 1, col + w1, ~quint64{0});
            col[w1] |= m1;
        }
    }
}

// The runs of set rows of one bit column of `height` rows, top to bottom.
void covered_rows(const quint64* col, int words, int height, std::vector<Rows>& rows) {
    int start = -1;
    for (int k = 0; k < words; ++k) {
        quint64 w = col[k];
        int at = 0;
        while (at < 64) {
            // The next change of state in this word: the end of a run or the start of one.
            const quint64 rest = (start < 0 ? w : ~w) >> at;
            if (rest == 0) break;
            at += std::countr_zero(rest);
            if (start < 0) {
                start = k * 64 + at;
            } else {
                rows.emplace_back(start, k * 64 + at - 1);
                start = -1;
            }
        }
    }
    if (start >= 0) rows.emplace_back(start, height - 1);
}

// The strips of the column sweep: s.strips holds the rows covered in the column before, each with
// the column it entered the union at, top to bottom; a strip that stops is closed into out.
class StripSweep {
public:
    StripSweep(const QRect& box, detail::UnionScratch& s, std::vector<QRect>& out) : box_(box), s_(s), out_(out) {}

    // Column x covers the rows s.cur, the column before s.prev (they differ).
    void step(int x) {
        if (s_.cur.size() == 1 && s_.prev.size() <= 1)
            step_one_run(x);
        else
            step_runs(x);
    }

private:
    void close(int top, int bottom, int first, int last) {
        out_.emplace_back(QPoint(box_.left() + first, box_.top() + top), QPoint(box_.left() + last, box_.top() + bottom));
    }

    // One run of rows here and at most one before (dense candles): rows leave and enter only at
    // its two ends, so only the strips there change.
    void step_one_run(int x) {
        auto& strips = s_.strips;
        const auto [t, b] = s_.cur.front();
        std::size_t f = 0, e = strips.size();
        for (; f < e && strips[f].bottom < t; ++f) close(strips[f].top, strips[f].bottom, strips[f].from, x - 1);
        if (f < e && strips[f].top < t) {
            close(strips[f].top, t - 1, strips[f].from, x - 1);
            strips[f].top = t;
        }
        for (; e > f && strips[e - 1].top > b; --e) close(strips[e - 1].top, strips[e - 1].bottom, strips[e - 1].from, x - 1);
        if (e > f && strips[e - 1].bottom > b) {
            close(b + 1, strips[e - 1].bottom, strips[e - 1].from, x - 1);
            strips[e - 1].bottom = b;
        }
        strips.resize(e);
        strips.erase(strips.begin(), strips.begin() + static_cast<std::ptrdiff_t>(f));
        if (strips.empty()) {
            strips.push_back({t, b, x});
        } else {
            const auto [pt, pb] = s_.prev.front();
            if (t < pt) strips.insert(strips.begin(), Strip{t, pt - 1, x});
            if (b > pb) strips.push_back({pb + 1, b, x});
        }
    }

    // Any runs: each strip goes on where this column covers it and closes elsewhere.
    void step_runs(int x) {
        const std::vector<Rows>& cur = s_.cur;
        const std::vector<Rows>& prev = s_.prev;
        s_.next.clear();
        std::size_t j = 0;
        for (const Strip& st : s_.strips) {
            while (j < cur.size() && cur[j].second < st.top) ++j;
            int at = st.top;
            for (std::size_t k = j; k < cur.size() && cur[k].first <= st.bottom; ++k) {
                const int a = std::max(cur[k].first, st.top), b = std::min(cur[k].second, st.bottom);
                if (a > at) close(at, a - 1, st.from, x - 1);
                s_.next.push_back({a, b, st.from});
                at = b + 1;
            }
            if (at <= st.bottom) close(at, st.bottom, st.from, x - 1);
        }
        // Rows covered here and not in the column before start a strip here.
        std::size_t k = 0;
        for (const Rows& c : cur) {
            int at = c.first;
            while (k < prev.size() && prev[k].second < at) ++k;
            for (std::size_t q = k; q < prev.size() && prev[q].first <= c.second; ++q) {
                if (prev[q].first > at) s_.next.push_back({at, prev[q].first - 1, x});
                at = std::max(at, prev[q].second + 1);
            }
            if (at <= c.second) s_.next.push_back({at, c.second, x});
        }
        std::sort(s_.next.begin(), s_.next.end(), [](const Strip& a, const Strip& b) { return a.top < b.top; });
        std::swap(s_.strips, s_.next);
    }

    const QRect& box_;
    detail::UnionScratch& s_;
    std::vector<QRect>& out_;
};

// The pixels of rects (clipped to bound) as horizontal strips: rows that enter the union at one
// column and leave it at another make one rectangle. Qt fills a rectangle one row at a time, so a
// few thousand candles about a pixel wide cost one fill per row each (their overlaps filled
// twice); strips across neighbouring columns are a fraction of that. The union is swept column by
// column from a bit column per pixel column. Callers fill it opaque, where the same pixels result.
void union_strips(const std::vector<QRect>& rects, const QRect& bound, detail::UnionScratch& s, std::vector<QRect>& out) {
    out.clear();
    QRect box;
    for (const QRect& r : rects) box |= r;
    box &= bound;
    if (box.isEmpty()) return;
    const int width = box.width(), height = box.height(), words = (height + 63) / 64;
    set_bit_columns(rects, box, words, s.bits);
    StripSweep sweep(box, s, out);
    s.prev.clear();
    s.strips.clear();
    // One column past the last, covering nothing, closes every strip still open.
    for (int x = 0; x <= width; ++x) {
        s.cur.clear();
        if (x < width) covered_rows(s.bits.data() + static_cast<std::size_t>(x) * words, words, height, s.cur);
        if (s.cur == s.prev) continue;
        sweep.step(x);
        std::swap(s.prev, s.cur);
    }
}

// Fills rects with an opaque colour straight into the image a raster painter paints on, when
// nothing lies between the painter's coordinates and the image's pixels but a rectangular clip;
// false (nothing done) otherwise. Qt fills a rectangle row by row, a call and a clip test per
// row; the union of dense candles is thousands of short rows.
bool fill_in_place(QPainter& p, const std::vector<QRect>& rects, const QColor& col) {
    if (p.device() == nullptr || p.device()->devType() != QInternal::Image || p.paintEngine() == nullptr ||
        p.paintEngine()->type() != QPaintEngine::Raster || !p.deviceTransform().isIdentity())
        return false;
    auto* img = static_cast<QImage*>(p.device());
    if ((img->format() != QImage::Format_RGB32 && img->format() != QImage::Format_ARGB32_Premultiplied) ||
        !img->isDetached() || img->devicePixelRatio() != 1.0)
        return false;
    QRect clip = img->rect();
    if (p.hasClipping()) {
        const QRegion region = p.clipRegion();
        if (region.rectCount() != 1) return false;
        clip &= region.boundingRect();
    }
    const quint32 px = qPremultiply(col.rgba());
    uchar* bits = img->bits();
    const qsizetype stride = img->bytesPerLine();
    for (const QRect& whole : rects) {
        const QRect r = whole & clip;
        if (r.isEmpty()) continue;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* line = reinterpret_cast<quint32*>(bits + y * stride);
            std::fill(line + r.left(), line + r.right() + 1, px);
        }
    }
    return true;
}

// Below this many rectangles of a colour they are filled as they are.
constexpr std::size_t kUnionFrom = 64;
// The union's bit columns are kept to this many words (a few MB).
constexpr std::size_t kUnionMaxWords = std::size_t{1} << 19;

}  // namespace

void Candles::paint_rows(QPainter& p, const CandleRow* first, const CandleRow* last) {
    up_.clear();
    dn_.clear();
    const QTransform t = p.transform();
    for (const CandleRow* it = first; it != last; ++it) {
        const auto s = shape(it->data());
        if (!s) continue;
        add_pixels(s->up ? up_ : dn_, t, (*it)[0], *s, _w);
    }
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    // Filling a pixel twice with an opaque colour leaves what filling it once does.
    const bool opaque_over = p.opacity() >= 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    for (const auto& [rects, col] : {std::pair<std::vector<QRect>*, const QColor*>{&up_, &UP()}, {&dn_, &DN()}}) {
        if (rects->empty()) continue;
        p.setBrush(plotkit::brush(*col));
        const std::vector<QRect>* fill = rects;
        if (opaque_over && col->alpha() == 255 && rects->size() >= kUnionFrom) {
            const QRect bound = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : QRect();
            if (!bound.isEmpty() && static_cast<std::size_t>(bound.width()) * (bound.height() / 64 + 1) <= kUnionMaxWords) {
                union_strips(*rects, bound, union_, runs_);
                if (fill_in_place(p, runs_, *col)) continue;
                fill = &runs_;
            }
        }
        if (!fill->empty()) p.drawRects(fill->data(), static_cast<int>(fill->size()));
    }
    p.restore();
}

void Candles::paint(QPainter& p) {
    if (data_.size() < 2) return;
    // Rows are in x order: only those whose body reaches into the visible x range are drawn.
    const QRectF vis = p.clipBoundingRect();
    const CandleRow* done_end = data_.data() + data_.size() - 1;
    const CandleRow* first = data_.data();
    const CandleRow* last = done_end;
    if (!vis.isEmpty()) {
        const double lo = vis.left() - _w, hi = vis.right() + _w;
        first = std::lower_bound(first, done_end, lo, [](const CandleRow& r, double x) { return r[0] < x; });
        last = std::upper_bound(first, done_end, hi, [](double x, const CandleRow& r) { return x < r[0]; });
    }
    paint_rows(p, first, last);
}

void Candles::paint_live(QPainter& p) {
    if (!_live || data_.empty()) return;
    const CandleRow row{(*_live)[0], (*_live)[1], (*_live)[2], (*_live)[3], (*_live)[4], 0.0};
    paint_rows(p, &row, &row + 1);
}

void Candles::_paint_row(QPainter& p, std::span<const double> row, double w) {
    const auto s = shape(row.data());
    if (!s) return;
    const double x = row[0];
    const QColor& col = s->up ? UP() : DN();
    p.setPen(plotkit::pen(col, 1.0));
    p.drawLine(QPointF(x, s->lo_w), QPointF(x, s->hi_w));
    if (s->top - s->bot < 1e-9) {
        p.drawLine(QPointF(x - w / 2, s->bot), QPointF(x + w / 2, s->bot));
        return;
    }
    p.setBrush(plotkit::brush(col));
    p.drawRect(QRectF(x - w / 2, s->bot, w, s->top - s->bot));
}

QRectF Candles::live_rect() const {
    if (!_live || data_.empty()) return {};
    const auto s = shape(_live->data());
    if (!s) return {};
    // A body width to each side covers the snapped body and its outline.
    return QRectF((*_live)[0] - _w, s->lo_w, 2 * _w, std::max(s->hi_w - s->lo_w, 1e-9));
}

QRectF Candles::bounding_rect() const {
    const QRectF start = done_box_;
    if (!_live) return start;
    const auto& [x, o, h, l, c] = *_live;
    if (!(std::isfinite(o) && std::isfinite(c))) return start;
    double lo = o, hi = o;
    for (double v : {l, c})
        if (std::isfinite(v)) lo = std::min(lo, v);
    for (double v : {h, c})
        if (std::isfinite(v)) hi = std::max(hi, v);
    const QRectF box(x - _w, lo, 2 * _w, std::max(hi - lo, 1e-9));
    return start.united(box);
}

}  // namespace gex_glowmap
