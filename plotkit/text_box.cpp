/*
 * Renders a padded box of plain or rich text into an image and reuses that image until something
 * it depends on changes. After a change, size() and draw() go through render(), which looks among
 * the kept images first and otherwise has render_new() lay out and paint. These methods are const
 * yet write the cached members, and they take no lock, so one box must not be used from several
 * threads at once.
 */
#include "plotkit/detail/text_box.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace plotkit::detail {

void TextBox::set_text(const QString& text, bool rich) {
    if (text == text_ && rich == rich_) return;
    text_ = text;
    rich_ = rich;
    // The kept images stay, so switching back to an earlier text can find its image again.
    stale_ = true;
}

void TextBox::set_color(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    invalidate();
}

void TextBox::set_font(const QFont& f) {
    font_ = f;
    invalidate();
}

void TextBox::set_fill(const QBrush& b) {
    fill_ = b;
    invalidate();
}

void TextBox::set_border(const QPen& p) {
    border_ = p;
    invalidate();
}

void TextBox::set_padding(double h, double v) {
    pad_h_ = h;
    pad_v_ = v;
    invalidate();
}

void TextBox::set_wrap_width(double w) {
    if (w == wrap_w_) return;
    wrap_w_ = w;
    kept_.clear();  // kept rich renders wrapped at the old width
    // A plain text is not wrapped, so its current image stays valid.
    if (rich_) stale_ = true;
}

QSizeF TextBox::size() const {
    // Rendering at the last used ratio lets a following draw() on the same device reuse this
    // image.
    if (stale_) render(dpr_ > 0 ? dpr_ : 1.0);
    return size_;
}

namespace {

QSizeF plain_text_size(const QFont& font, const QString& text) {
    const QFontMetricsF fm(font);
    // The huge rectangle keeps the measured text clear of any width limit; only its own line
    // breaks count.
    const QRectF r = fm.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
    return QSizeF(std::ceil(r.width()), std::ceil(r.height()));
}

}  // namespace

QSizeF TextBox::size_for(const QString& plain) const {
    if (plain.isEmpty()) return QSizeF(0, 0);
    const QSizeF t = plain_text_size(font_, plain);
    return QSizeF(t.width() + 2 * pad_h_, t.height() + 2 * pad_v_);
}

void TextBox::render(double dpr) const {
    stale_ = false;
    dpr_ = dpr;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->text != text_ || it->rich != rich_ || it->dpr != dpr) continue;
        size_ = it->size;
        image_ = it->image;
        // The entry just used moves to the back, so the front is the least recently used: [A, B,
        // C] becomes [B, C, A] on a hit for A. The size and image are copied first because
        // afterwards the iterator points at another entry.
        std::rotate(it, it + 1, kept_.end());
        return;
    }
    render_new(dpr);
    if (image_.sizeInBytes() > KEPT_BYTES_MAX) return;  // a large box is seldom a stepping one
    if (kept_.size() >= KEPT_MAX) kept_.erase(kept_.begin());
    kept_.push_back({text_, rich_, dpr, size_, image_});
}

void TextBox::render_new(double dpr) const {
    if (text_.isEmpty()) {
        size_ = QSizeF(0, 0);
        image_ = QImage();
        return;
    }
    QTextDocument doc;
    QSizeF text_size;
    if (rich_) {
        doc.setDefaultFont(font_);
        doc.setDocumentMargin(0);
        doc.setHtml(text_);
        // Laid out once, at the wrap width: a text that fits there has its unwrapped lines and width
        // (left-aligned text is placed the same either way).
        if (wrap_w_ > 0) doc.setTextWidth(std::max(1.0, wrap_w_ - 2 * pad_h_));
        text_size = QSizeF(std::ceil(doc.idealWidth()), std::ceil(doc.size().height()));
    } else {
        text_size = plain_text_size(font_, text_);
    }
    size_ = QSizeF(text_size.width() + 2 * pad_h_, text_size.height() + 2 * pad_v_);
    // size_ is in logical units and the image in device pixels, rounded up: 53 x 21 at ratio 1.25
    // needs 67 x 27.
    image_ = QImage(QSize(static_cast<int>(std::ceil(size_.width() * dpr)), static_cast<int>(std::ceil(size_.height() * dpr))),
                    QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(dpr);
    image_.fill(Qt::transparent);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF box(0, 0, size_.width(), size_.height());
    if (fill_.style() != Qt::NoBrush) p.fillRect(box, fill_);
    if (border_.style() != Qt::NoPen) {
        QPen b = border_;
        b.setCosmetic(true);
        p.setPen(b);
        p.setBrush(Qt::NoBrush);
        const double w = std::max(1.0, b.widthF());
        // The stroke is centred on the rectangle's edge, so without this inset its outer half
        // would fall outside the image. A pen of width 0 still draws one pixel, hence the minimum.
        p.drawRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
    if (rich_) {
        p.translate(pad_h_, pad_v_);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, color_);
        doc.documentLayout()->draw(&p, ctx);
    } else {
        p.setFont(font_);
        p.setPen(color_);
        p.drawText(QRectF(pad_h_, pad_v_, text_size.width() + 1, text_size.height() + 1), Qt::AlignLeft | Qt::AlignTop,
                   text_);
    }
}

void TextBox::draw(QPainter& p, QPointF top_left) const {
    if (text_.isEmpty()) return;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (stale_ || dpr != dpr_) render(dpr);
    if (image_.isNull()) return;
    // Whole pixels keep the cached text crisp (no resampling).
    const QPointF at(std::round(top_left.x()), std::round(top_left.y()));
    p.drawImage(at, image_);
}

}  // namespace plotkit::detail
