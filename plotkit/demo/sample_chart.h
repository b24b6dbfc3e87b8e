#pragma once
// A sample chart in the desks' dark look built only from plotkit's public API: a price plot with
// candles, a gamma band image, a liquidity heat image, labelled lines, bands, marks and readout
// labels, a volume plot and a flow plot (second y axis) on one linked x range, with a gap-free
// time axis labelled by a callback. Used by plotkit_demo, the tests and the benchmark.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "plotkit/plotkit.h"

namespace plotkit::sample {

inline constexpr double kBarSec = 60.0;

// Candles on the gap-free grid: completed candles painted from the rows, the forming candle as
// the live part, so a tick repaints only that.
class SampleCandles final : public CustomItem {
public:
    using Row = std::array<double, 5>;  // x, open, high, low, close

    SampleCandles() : CustomItem(true) {}
    // All rows; the last one is the forming candle.
    void set(std::vector<Row> rows);
    // The forming candle moved.
    void live(const Row& row);
    const std::vector<Row>& rows() const { return rows_; }

    QRectF bounding_rect() const override;

protected:
    void paint(QPainter& p) override;
    void paint_live(QPainter& p) override;
    QRectF live_rect() const override;

private:
    std::vector<Row> rows_;
    std::optional<Row> live_;
    double w_ = 0.62 * kBarSec;
    QRectF done_bounds_;
};

struct Chart {
    PlotGrid* grid = nullptr;
    Plot* price = nullptr;
    Plot* volume = nullptr;
    Plot* flow = nullptr;
    GridLabel* banner = nullptr;
    SampleCandles* candles = nullptr;
    ImageItem* gamma_bg = nullptr;
    ImageItem* heat = nullptr;
    InfiniteLine* price_line = nullptr;
    std::vector<InfiniteLine*> labelled_lines;
    Curve* vwap = nullptr;
    Curve* cvd = nullptr;
    Curve* tide = nullptr;
    Bars* volume_bars = nullptr;
    TextItem* readout = nullptr;
    std::vector<SampleCandles::Row> rows;
    std::vector<double> real_ts;

    // One price tick: the forming candle and the price line move, nothing else is rebuilt.
    void tick(double px);
    // Places the gamma band image over the visible x range plus half a view on each side.
    void place_gamma_bg();
    // Rebuilds the heat raster over the current view.
    void draw_heat();
};

// Builds the sample into an empty grid: `candles` bars and `labelled_lines` lines with labels.
std::unique_ptr<Chart> build_chart(PlotGrid& grid, int candles = 2000, int labelled_lines = 40);

}  // namespace plotkit::sample
