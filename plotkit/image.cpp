#include "plotkit/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "plotkit/detail/draw.h"
#include "plotkit/detail/plot_core.h"

namespace plotkit {

namespace detail {

// The image scaled to the pixels it covers, kept while the data and its pixel placement stay.
class ImageCache {
public:
    std::uint64_t version = std::numeric_limits<std::uint64_t>::max();
    QRectF target;
    QRect area;
    QImage scaled;

    static bool near(const QRectF& a, const QRectF& b) {
        constexpr double eps = 1e-6;
        return std::abs(a.left() - b.left()) < eps && std::abs(a.top() - b.top()) < eps &&
               std::abs(a.width() - b.width()) < eps && std::abs(a.height() - b.height()) < eps;
    }
};

}  // namespace detail

namespace {

std::size_t cells(int nx, int ny, const char* what) {
    if (nx < 0 || ny < 0) throw std::invalid_argument(std::string("plotkit: ") + what + " with a negative size");
    return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
}

}  // namespace

ImageItem::ImageItem() : cache_(std::make_shared<detail::ImageCache>()) {}

void ImageItem::set_rgba(int nx, int ny, std::vector<std::uint8_t> rgba) {
    const std::size_t n = cells(nx, ny, "set_rgba");
    if (rgba.size() != n * 4)
        throw std::invalid_argument("plotkit: set_rgba of " + std::to_string(nx) + " x " + std::to_string(ny) + " needs " +
                                    std::to_string(n * 4) + " bytes, got " + std::to_string(rgba.size()));
    // The same picture again (a pass that found nothing new) repaints nothing.
    if (is_rgba_ && nx == nx_ && ny == ny_ && rgba == rgba_) return;
    nx_ = nx;
    ny_ = ny;
    is_rgba_ = true;
    rgba_ = std::move(rgba);
    values_.clear();
    image_stale_ = true;
    ++version_;
    changed();
}

void ImageItem::set_scalars(int nx, int ny, std::vector<double> values) {
    const std::size_t n = cells(nx, ny, "set_scalars");
    if (values.size() != n)
        throw std::invalid_argument("plotkit: set_scalars of " + std::to_string(nx) + " x " + std::to_string(ny) +
                                    " needs " + std::to_string(n) + " values, got " + std::to_string(values.size()));
    // Compared bytewise, so equal NaN cells count as equal.
    if (!is_rgba_ && nx == nx_ && ny == ny_ && values.size() == values_.size() &&
        (values.empty() || std::memcmp(values.data(), values_.data(), values.size() * sizeof(double)) == 0))
        return;
    nx_ = nx;
    ny_ = ny;
    is_rgba_ = false;
    values_ = std::move(values);
    rgba_.clear();
    image_stale_ = true;
    ++version_;
    changed();
}

void ImageItem::clear() { set_scalars(0, 0, {}); }

void ImageItem::set_lut(const LookupTable& lut) {
    lut_.clear();
    for (int i = 0; i < lut.size(); ++i) lut_.push_back(lut.argb(i));
    image_stale_ = true;
    ++version_;
    changed();
}

void ImageItem::clear_lut() {
    lut_.clear();
    image_stale_ = true;
    ++version_;
    changed();
}

void ImageItem::set_levels(double lo, double hi) {
    if (!detail::finite2(lo, hi)) throw std::invalid_argument("plotkit: image levels must be finite");
    levels_ = Span{lo, hi};
    image_stale_ = true;
    ++version_;
    changed();
}

void ImageItem::clear_levels() {
    levels_.reset();
    image_stale_ = true;
    ++version_;
    changed();
}

void ImageItem::set_rect(const QRectF& rect) {
    const QRectF r = rect.normalized();
    if (r == rect_) return;
    rect_ = r;
    changed();
    bounds_changed();
}

Extent ImageItem::extent() const {
    if (nx_ == 0 || ny_ == 0 || !detail::finite2(rect_.left(), rect_.right()) ||
        !detail::finite2(rect_.top(), rect_.bottom()))
        return {};
    return {Span{rect_.left(), rect_.right()}, Span{rect_.top(), rect_.bottom()}};
}

void ImageItem::rebuild() const {
    image_stale_ = false;
    // Every cell is written again, so an image of the same size is reused as it is.
    if (image_.width() != nx_ || image_.height() != ny_ || image_.format() != QImage::Format_ARGB32_Premultiplied)
        image_ = QImage(nx_, ny_, QImage::Format_ARGB32_Premultiplied);
    uniform_rows_ = false;
    if (nx_ == 0 || ny_ == 0) return;
    fill_image();
    uniform_rows_ = true;
    for (int y = 0; y < ny_ && uniform_rows_; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        for (int x = 1; x < nx_; ++x) {
            if (row[x] != row[0]) {
                uniform_rows_ = false;
                break;
            }
        }
    }
}

void ImageItem::fill_image() const {
    // The rows are reached through one pointer: scanLine checks for a shared copy on every call.
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    auto line = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    if (is_rgba_) {
        for (int i = 0; i < nx_; ++i) {
            for (int j = 0; j < ny_; ++j) {
                const std::size_t at = (static_cast<std::size_t>(i) * ny_ + j) * 4;
                QRgb* row = line(ny_ - 1 - j);
                row[i] = qPremultiply(qRgba(rgba_[at], rgba_[at + 1], rgba_[at + 2], rgba_[at + 3]));
            }
        }
        return;
    }
    double lo = 0, hi = 1;
    if (levels_) {
        lo = levels_->lo;
        hi = levels_->hi;
    } else {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        for (double v : values_) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (!std::isfinite(lo)) lo = hi = 0;
    }
    std::vector<QRgb> table;
    if (lut_.empty()) {
        for (int k = 0; k < 256; ++k) table.push_back(qRgb(k, k, k));
    } else {
        for (QRgb c : lut_) table.push_back(qPremultiply(c));
    }
    const int n = static_cast<int>(table.size());
    const double scale = hi > lo ? n / (hi - lo) : 0.0;
    const double top = static_cast<double>(n - 1);
    table.push_back(0);  // non-finite cells: transparent
    const auto clear = static_cast<std::uint32_t>(n);
    // The table index of every cell in the order they are stored (a loop free of branches),
    // then the rows of the image one at a time, written in order.
    const std::size_t count = values_.size();
    index_.resize(count);
    const double* v = values_.data();
    std::uint32_t* k = index_.data();
    if (scale > 0) {
        // floor, then clipped to the table: for x >= 0 the truncation of min(x, top) is that.
        for (std::size_t q = 0; q < count; ++q) {
            const double x = std::max(0.0, std::min((v[q] - lo) * scale, top));
            k[q] = std::isfinite(v[q]) ? static_cast<std::uint32_t>(x) : clear;
        }
    } else {
        for (std::size_t q = 0; q < count; ++q)
            k[q] = std::isfinite(v[q]) ? static_cast<std::uint32_t>(v[q] > lo ? n - 1 : 0) : clear;
    }
    const QRgb* const colour = table.data();
    for (int y = 0; y < ny_; ++y) {
        QRgb* row = line(y);
        const std::uint32_t* cell = k + (ny_ - 1 - y);  // row 0 of the cells is the bottom line
        for (int i = 0; i < nx_; ++i) row[i] = colour[cell[static_cast<std::size_t>(i) * ny_]];
    }
}

namespace {

// Nearest-cell scaling of `src` (top row = high y) into the pixels `area` of a target rectangle.
void scale_into(const QImage& src, const QRectF& target, const QRect& area, QImage& out) {
    const int nx = src.width(), ny = src.height();
    // Every pixel is written again: a copy of the same size is reused, not allocated anew.
    if (out.size() != area.size() || out.format() != QImage::Format_ARGB32_Premultiplied)
        out = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<int> xmap(static_cast<std::size_t>(area.width()));
    for (int x = 0; x < area.width(); ++x) {
        const double u = (area.left() + x + 0.5 - target.left()) / target.width() * nx;
        xmap[static_cast<std::size_t>(x)] = std::clamp(static_cast<int>(std::floor(u)), 0, nx - 1);
    }
    // xmap never decreases: each cell covers the pixels from its first (start) to the next
    // cell's, none for a cell narrower than a pixel that no pixel centre falls in.
    const int w_px = area.width();
    const int c0 = w_px > 0 ? xmap.front() : 0;
    std::vector<int> start(static_cast<std::size_t>(w_px > 0 ? xmap.back() - c0 + 2 : 1), w_px);
    start[0] = 0;
    for (int x = 1; x < w_px; ++x)
        for (int c = xmap[static_cast<std::size_t>(x - 1)] + 1; c <= xmap[static_cast<std::size_t>(x)]; ++c)
            start[static_cast<std::size_t>(c - c0)] = x;
    int widest = 0;
    for (std::size_t k = 0; k + 1 < start.size(); ++k) widest = std::max(widest, start[k + 1] - start[k]);
    const int cells = static_cast<int>(start.size()) - 1;
    // While no cell is wider than four pixels, each cell writes four and the cells after it
    // overwrite what spills over, in order: no lookup per pixel. The last pixels, where four
    // would run past the row, are looked up one by one.
    auto fill_row = [&](const QRgb* s, QRgb* d) {
        int x = 0;
        if (widest <= 4) {
            int k = 0;
            for (; k < cells && start[static_cast<std::size_t>(k)] + 4 <= w_px; ++k) {
                const QRgb v = s[c0 + k];
                QRgb* p = d + start[static_cast<std::size_t>(k)];
                p[0] = v;
                p[1] = v;
                p[2] = v;
                p[3] = v;
            }
            x = k < cells ? start[static_cast<std::size_t>(k)] : w_px;
        }
        for (; x < w_px; ++x) d[x] = s[xmap[static_cast<std::size_t>(x)]];
    };
    // Rows through one pointer (scanLine checks for a shared copy on every call); a pixel row
    // that shows the same cells as the one above is that row again.
    const uchar* const src_bits = src.constBits();
    uchar* const out_bits = out.bits();
    const qsizetype src_stride = src.bytesPerLine(), out_stride = out.bytesPerLine();
    const std::size_t row_bytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
    int last_row = -1;
    for (int y = 0; y < area.height(); ++y) {
        const double w = (area.top() + y + 0.5 - target.top()) / target.height() * ny;
        const int src_row = std::clamp(static_cast<int>(std::floor(w)), 0, ny - 1);
        auto* d = reinterpret_cast<QRgb*>(out_bits + y * out_stride);
        if (src_row == last_row) {
            std::memcpy(d, out_bits + (y - 1) * out_stride, row_bytes);
            continue;
        }
        last_row = src_row;
        fill_row(reinterpret_cast<const QRgb*>(src_bits + src_row * src_stride), d);
    }
}

}  // namespace

void ImageItem::draw(QPainter& p, const detail::ViewMap& v) {
    // An unbounded rectangle has no cell size to scale to.
    if (nx_ == 0 || ny_ == 0 || !extent().x) return;
    if (image_stale_) rebuild();
    const QRectF target =
        QRectF(v.px(rect_.left(), rect_.bottom()), v.px(rect_.right(), rect_.top())).normalized();
    if (target.isEmpty() || !target.intersects(v.view)) return;
    detail::ImageCache& c = *cache_;
    detail::PixelScope px(p);
    if (uniform_rows_) {
        // A column of colours (a ladder or an intensity profile): one band per row, transparent
        // rows skipped, no scaled copy of the whole view.
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect clip = target.intersected(v.view).toAlignedRect();
        const double row_h = target.height() / ny_;
        for (int y = 0; y < ny_; ++y) {
            const QRgb c0 = reinterpret_cast<const QRgb*>(image_.constScanLine(y))[0];
            if (qAlpha(c0) == 0) continue;
            const int top = static_cast<int>(std::lround(target.top() + y * row_h));
            const int bottom = static_cast<int>(std::lround(target.top() + (y + 1) * row_h));
            const QRect band = QRect(clip.left(), top, clip.width(), bottom - top) & clip;
            if (!band.isEmpty()) p.fillRect(band, QColor::fromRgba(qUnpremultiply(c0)));
        }
        return;
    }
    // While the image covers at most a few views, keep it scaled whole: a pan then only moves the
    // cached pixels (placed to the nearest pixel). A larger one is scaled for the visible part.
    const double view_area = std::max(1.0, v.view.width() * v.view.height());
    if (target.width() * target.height() <= 4.0 * view_area) {
        const QSize size(std::max(1, static_cast<int>(std::lround(target.width()))),
                         std::max(1, static_cast<int>(std::lround(target.height()))));
        if (c.version != version_ || c.area.size() != size || c.area.topLeft() != QPoint(0, 0)) {
            scale_into(image_, QRectF(QPointF(0, 0), QSizeF(size)), QRect(QPoint(0, 0), size), c.scaled);
            c.version = version_;
            c.area = QRect(QPoint(0, 0), size);
        }
        p.drawImage(QPoint(static_cast<int>(std::lround(target.left())), static_cast<int>(std::lround(target.top()))),
                    c.scaled);
        return;
    }
    const QRectF vis = target.intersected(v.view);
    const int l = static_cast<int>(std::floor(vis.left())), t = static_cast<int>(std::floor(vis.top()));
    const QRect area(l, t, static_cast<int>(std::ceil(vis.right())) - l, static_cast<int>(std::ceil(vis.bottom())) - t);
    if (area.isEmpty()) return;
    if (c.version != version_ || c.area != area || !detail::ImageCache::near(c.target, target)) {
        scale_into(image_, target, area, c.scaled);
        c.version = version_;
        c.area = area;
        c.target = target;
    }
    p.drawImage(area.topLeft(), c.scaled);
}

}  // namespace plotkit
