#pragma once
// Desk 1's candlesticks: the completed candles are drawn straight from their rows, only those in
// the visible x range, as whole-pixel rectangles batched by colour; the forming candle is painted on its own live layer
// from five numbers, so a tick moves one candle and repaints only that layer.
#include <QColor>
#include <QPainter>
#include <QRect>
#include <QRectF>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "plotkit/items.h"

namespace gex_glowmap {

// [x on the gap-free grid, open, high, low, close, volume]; volume is not drawn.
using CandleRow = std::array<double, 6>;

namespace detail {
// Working store of the union of one colour's rectangles, kept between paints.
struct UnionScratch {
    struct Strip {
        int top, bottom, from;  // rows, and the column they entered the union at
    };
    std::vector<quint64> bits;  // a bit column per pixel column
    std::vector<std::pair<int, int>> cur, prev;
    std::vector<Strip> strips, next;
};
}  // namespace detail

class Candles final : public plotkit::CustomItem {
public:
    Candles();

    // Colour of a candle whose close is at or above its open / below it; shared by every item.
    static const QColor& UP();
    static const QColor& DN();

    // The full path (history load, bar close, timeframe change): the last row is the forming
    // candle, the rows before it the completed ones. The completed candles' extent is measured
    // again only when their (count, first x, last x) changes. An empty array clears the item.
    void set(std::vector<CandleRow> data);
    // The per-tick path: the forming candle's first five values [x, open, high, low, close];
    // ignored before any set() or after a clearing one. Throws std::invalid_argument on fewer
    // than five values.
    void live(std::span<const double> row);

    // One candle [x, o, h, l, c] with body width w: a wick (clamped to the body where a high or
    // low is implausible) and a body; nothing when open or close is not a positive number.
    static void _paint_row(QPainter& p, std::span<const double> row, double w);

    QRectF bounding_rect() const override;
    // The forming candle alone: a tick repaints only its pixels.
    QRectF live_rect() const override;

    // Read-outs for the window's tests and fits.
    double body_width() const { return _w; }
    const std::optional<std::array<double, 5>>& forming() const { return _live; }
    const std::vector<CandleRow>& data() const { return data_; }
    int recordings() const { return recordings_; }

protected:
    void paint(QPainter& p) override;
    void paint_live(QPainter& p) override;

private:
    void _build(std::span<const CandleRow> rows);

    // Draws the rows in device pixels, batched by colour.
    void paint_rows(QPainter& p, const CandleRow* first, const CandleRow* last);

    std::vector<CandleRow> data_;
    QRectF done_box_;  // what the completed candles cover (wicks as drawn)
    // Kept between paints so none allocates: the rectangles of each colour and of their union.
    std::vector<QRect> up_, dn_, runs_;
    detail::UnionScratch union_;
    std::optional<std::array<double, 5>> _live;
    double _w = 0.62 * 60.0;
    std::optional<std::tuple<std::size_t, double, double>> _skey;
    int recordings_ = 0;
};

}  // namespace gex_glowmap
