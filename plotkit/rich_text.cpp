#include "plotkit/detail/canvas.h"

#include <algorithm>
#include <cmath>

#include "plotkit/style.h"

namespace plotkit::detail {

RichText::RichText(QCustomPlot* plot) : QCPLayoutElement(plot), plot_(plot), box_(std::make_unique<TextBox>()) {
    setLayer(QStringLiteral("axes"));
    box_->set_color(options().foreground);
    box_->set_padding(4, 2);
}

RichText::~RichText() {
    // Null while the canvas itself goes (its layout is destroyed by the base class).
    if (auto* canvas = dynamic_cast<Canvas*>(plot_)) canvas->forget(this);
}

void RichText::paint_alone(QCPPainter* painter, const QBrush& background) {
    const QRect r = mOuterRect;
    painter->save();
    painter->setClipRect(r);
    painter->fillRect(r, background);
    applyDefaultAntialiasingHint(painter);
    draw(painter);
    painter->restore();
}

void RichText::set_text(const QString& text, bool rich) { box_->set_text(text, rich); }
void RichText::set_color(const QColor& c) { box_->set_color(c); }
void RichText::set_font(const QFont& f) { box_->set_font(f); }
void RichText::set_fill(const QBrush& b) { fill_ = b; }
void RichText::set_alignment(Qt::Alignment a) { alignment_ = a; }

void RichText::set_wrap(bool on) { wrap_ = on; }
void RichText::set_min_height(int px) { min_h_ = std::max(0, px); }

// Before the first layout the label's width is the canvas's (a label spans its row).
void RichText::fit_width() const {
    if (!wrap_) return;
    const int w = mRect.width() > 0 ? mRect.width() : plot_->viewport().width();
    box_->set_wrap_width(w);
}

int RichText::text_height() const {
    fit_width();
    return static_cast<int>(std::ceil(box_->size().height()));
}

QSize RichText::minimumOuterSizeHint() const { return QSize(0, std::max(text_height(), min_h_)); }

QSize RichText::maximumOuterSizeHint() const { return QSize(QWIDGETSIZE_MAX, std::max(text_height(), min_h_)); }

void RichText::applyDefaultAntialiasingHint(QCPPainter* painter) const { painter->setAntialiasing(true); }

void RichText::draw(QCPPainter* painter) {
    fit_width();
    const QRectF r(mRect);
    painter->save();
    painter->setTransform(QTransform());
    if (fill_.style() != Qt::NoBrush) painter->fillRect(r, fill_);
    const QSizeF s = box_->size();
    double x = r.left() + (r.width() - s.width()) / 2;
    if (alignment_ & Qt::AlignLeft) x = r.left();
    if (alignment_ & Qt::AlignRight) x = r.right() - s.width();
    // A label held higher than its text keeps the text at the top (it does not bob).
    const double y = min_h_ > s.height() ? r.top() : r.top() + (r.height() - s.height()) / 2;
    box_->draw(*painter, QPointF(x, y));
    painter->restore();
}

}  // namespace plotkit::detail
