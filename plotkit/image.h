#pragma once
// Image layer: a raster stretched over a rectangle in data coordinates (heat layers).
#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

#include "plotkit/items.h"
#include "plotkit/style.h"

namespace plotkit {

namespace detail {
class ImageCache;
}

// Both inputs are nx columns by ny rows, column first, row 0 at the low-y edge of the rectangle:
// cell (i, j) is element i * ny + j (times 4 bytes for RGBA). Cells are drawn unsmoothed.
class ImageItem final : public Item {
public:
    // Bytes shown as they are: no lookup table and no levels apply.
    void set_rgba(int nx, int ny, std::vector<std::uint8_t> rgba);
    // Values through the lookup table: index = (v - lo) * n / (hi - lo), clipped to the table;
    // NaN cells are transparent.
    void set_scalars(int nx, int ny, std::vector<double> values);
    void clear();

    // Without a table, scalars show in grey.
    void set_lut(const LookupTable& lut);
    void clear_lut();
    // Without levels, the data's own minimum and maximum.
    void set_levels(double lo, double hi);
    void clear_levels();
    std::optional<Span> levels() const { return levels_; }

    // x, y (low edge), width, height in data coordinates.
    void set_rect(const QRectF& rect);
    QRectF rect() const { return rect_; }

    int columns() const { return nx_; }
    int rows() const { return ny_; }

    Extent extent() const override;

private:
    friend class Plot;
    ImageItem();
    void draw(QPainter& p, const detail::ViewMap& view) override;
    void rebuild() const;
    void fill_image() const;

    int nx_ = 0;
    int ny_ = 0;
    bool is_rgba_ = false;
    std::vector<std::uint8_t> rgba_;
    std::vector<double> values_;
    std::vector<QRgb> lut_;
    std::optional<Span> levels_;
    QRectF rect_{0.0, 0.0, 1.0, 1.0};
    mutable QImage image_;  // premultiplied, top row = high y
    mutable std::vector<std::uint32_t> index_;  // table index per cell while the image is filled
    mutable bool image_stale_ = true;
    mutable bool uniform_rows_ = false;  // every row one colour: drawn as bands
    std::uint64_t version_ = 0;
    std::shared_ptr<detail::ImageCache> cache_;
};

}  // namespace plotkit
