#include "desk1/candles.h"

#include <algorithm>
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

void Candles::paint(QPainter& p) {
    if (data_.size() < 2) return;
    // Rows are in x order: only those whose body reaches into the visible x range are drawn.
    const QRectF vis = p.clipBoundingRect();
    const auto done_end = data_.end() - 1;
    auto first = data_.begin();
    auto last = done_end;
    if (!vis.isEmpty()) {
        const double lo = vis.left() - _w, hi = vis.right() + _w;
        first = std::lower_bound(data_.begin(), done_end, lo, [](const CandleRow& r, double x) { return r[0] < x; });
        last = std::upper_bound(first, done_end, hi, [](double x, const CandleRow& r) { return x < r[0]; });
    }
    up_.clear();
    dn_.clear();
    const double hw = _w / 2;
    for (auto it = first; it != last; ++it) {
        const double x = (*it)[0];
        const auto s = shape(it->data());
        if (!s) continue;
        Batch& b = s->up ? up_ : dn_;
        b.lines.emplace_back(x, s->lo_w, x, s->hi_w);
        if (s->top - s->bot < 1e-9) b.lines.emplace_back(x - hw, s->bot, x + hw, s->bot);
        else b.bodies.emplace_back(x - hw, s->bot, _w, s->top - s->bot);
    }
    for (const auto& [b, col] : {std::pair<Batch*, const QColor*>{&up_, &UP()}, {&dn_, &DN()}}) {
        p.setPen(plotkit::pen(*col, 1.0));
        if (!b->lines.empty()) p.drawLines(b->lines.data(), static_cast<int>(b->lines.size()));
        if (b->bodies.empty()) continue;
        p.setBrush(plotkit::brush(*col));
        p.drawRects(b->bodies.data(), static_cast<int>(b->bodies.size()));
    }
}

void Candles::paint_live(QPainter& p) {
    if (_live) _paint_row(p, *_live, _w);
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
