#pragma once
// Internal: a text box (plain or rich text, fill, border) rendered once into an image and reused
// until its text or style changes, so labels cost one small blit per paint. A few recent texts
// stay rendered: a price label steps back and forth between a handful of prices.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>

#include <vector>

namespace plotkit::detail {

class TextBox {
public:
    void set_text(const QString& text, bool rich);
    void set_color(const QColor& c);
    void set_font(const QFont& f);
    void set_fill(const QBrush& b);
    void set_border(const QPen& p);
    void set_padding(double h, double v);
    // Rich text wider than this many pixels (box included) wraps at its break points; 0 never.
    void set_wrap_width(double w);

    const QString& text() const { return text_; }
    bool rich() const { return rich_; }
    const QColor& color() const { return color_; }
    const QFont& font() const { return font_; }
    const QBrush& fill() const { return fill_; }
    const QPen& border() const { return border_; }
    bool empty() const { return text_.isEmpty(); }
    // Box size in pixels (text plus padding).
    QSizeF size() const;
    // The size the box would take with this plain text, measured without drawing it.
    QSizeF size_for(const QString& plain) const;
    // Draws the box with its top-left corner at `top_left` (rounded to whole pixels).
    void draw(QPainter& p, QPointF top_left) const;

private:
    // A style change drops every kept render; a text change only picks another one.
    void invalidate() {
        stale_ = true;
        kept_.clear();
    }
    void render(double dpr) const;
    void render_new(double dpr) const;

    QString text_;
    bool rich_ = false;
    QColor color_{Qt::white};
    QFont font_;
    QBrush fill_{Qt::NoBrush};
    QPen border_{Qt::NoPen};
    double pad_h_ = 3.0, pad_v_ = 1.0;
    double wrap_w_ = 0.0;

    mutable bool stale_ = true;
    mutable QSizeF size_;
    mutable QImage image_;
    mutable double dpr_ = 0.0;

    struct Kept {
        QString text;
        bool rich = false;
        double dpr = 0.0;
        QSizeF size;
        QImage image;
    };
    static constexpr std::size_t KEPT_MAX = 8;
    static constexpr qsizetype KEPT_BYTES_MAX = 64 * 1024;
    mutable std::vector<Kept> kept_;  // most recent last
};

}  // namespace plotkit::detail
