#include "desk1/candles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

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
        picture_.reset();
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

void Candles::_build(std::span<const CandleRow> rows) {
    picture_ = std::make_unique<QPicture>();
    ++recordings_;
    if (rows.empty()) return;
    QPainter p(picture_.get());
    for (const auto& r : rows) _paint_row(p, std::span<const double>(r.data(), 5), _w);
    p.end();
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
    if (picture_) p.drawPicture(0, 0, *picture_);
}

void Candles::paint_live(QPainter& p) {
    if (_live) _paint_row(p, *_live, _w);
}

void Candles::_paint_row(QPainter& p, std::span<const double> row, double w) {
    const double x = row[0], o = row[1], h = row[2], l = row[3], c = row[4];
    if (!(std::isfinite(o) && std::isfinite(c) && o > 0.0 && c > 0.0)) return;
    const QColor& col = c >= o ? UP() : DN();
    const double top = std::max(o, c);
    const double bot = std::min(o, c);
    // A wick end further than 2 % of the price from the body's far edge is a bad print.
    const double lo_w = std::isfinite(l) && l > 0.0 && l <= bot && top - l < 0.02 * c ? l : bot;
    const double hi_w = std::isfinite(h) && h >= top && h - bot < 0.02 * c ? h : top;
    p.setPen(plotkit::pen(col, 1.0));
    p.drawLine(QPointF(x, lo_w), QPointF(x, hi_w));
    if (top - bot < 1e-9) {
        p.drawLine(QPointF(x - w / 2, bot), QPointF(x + w / 2, bot));
        return;
    }
    p.setBrush(plotkit::brush(col));
    p.drawRect(QRectF(x - w / 2, bot, w, top - bot));
}

QRectF Candles::bounding_rect() const {
    const QRectF start = picture_ ? QRectF(picture_->boundingRect()) : QRectF();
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
