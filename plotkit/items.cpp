/*
 * Gives plot items their shared life cycle and implements lines across the view, bands and text
 * boxes. A setter stores the new value, then asks the plot's canvas for a repaint and, where the
 * data extent may have moved, for a new fit. Those requests do nothing until attach() has tied the
 * item to a plot, so an item can be configured before that. Painting, hit tests and paint
 * rectangles all turn data coordinates into pixels through the ViewMap they are given. Line labels
 * have two routes to the screen: the line paints its own, or a separate item paints those of the
 * non-live lines together.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "plotkit/detail/draw.h"
#include "plotkit/detail/plot_core.h"
#include "plotkit/items.h"
#include "plotkit/style.h"

namespace plotkit {

using detail::PlotCore;
using detail::ViewMap;

// ---- Item ---------------------------------------------------------------------------------

Item::Item() = default;
Item::~Item() = default;

// Runs after construction because has_live_part() is virtual: called from the Item constructor it
// would not reach the derived class. plot_ and main_ must both be set before place(), which
// returns early without a plot and dereferences main_ unchecked.
void Item::attach(Plot& plot, YAxis axis, std::uint64_t serial) {
    plot_ = &plot;
    y_axis_ = axis;
    serial_ = serial;
    PlotCore& core = PlotCore::of(plot);
    main_ = std::make_unique<detail::Layerable>(core.canvas, *this, core.rect, false);
    main_->setVisible(visible_);
    if (has_live_part()) {
        live_part_ = std::make_unique<detail::Layerable>(core.canvas, *this, core.rect, true);
        live_part_->setVisible(visible_);
    }
    place();
}

// The main part goes to the layer for its z and live flag. The live part asks for a live layer
// whatever live_ says, so an item that is not live can still have one part on the overlay.
void Item::place() {
    if (!plot_) return;
    detail::Canvas& canvas = PlotCore::of(*plot_).canvas;
    canvas.place(*main_, canvas.layer_for(z_, live_));
    if (live_part_) canvas.place(*live_part_, canvas.layer_for(z_, true));
}

// A request for the live part of an item that has none is dropped, not widened to the whole item.
// Otherwise a live item asks only for its own main part, while any other item costs a full
// repaint.
void Item::request(bool live_part_only) {
    if (!plot_) return;
    detail::Canvas& canvas = PlotCore::of(*plot_).canvas;
    if (live_part_only) {
        if (live_part_) canvas.request_live(live_part_.get());
        return;
    }
    if (live_)
        canvas.request_live(main_.get());
    else
        canvas.request_full();
}

void Item::changed() { request(false); }

void Item::bounds_changed() {
    if (plot_) PlotCore::of(*plot_).canvas.request_fit();
}

void Item::set_z(double z) {
    // The check comes before any state changes, so a throw leaves the item as it was. NaN would
    // also break the ordering by z that LabelPass sorts with.
    if (!std::isfinite(z)) throw std::invalid_argument("plotkit: z must be finite");
    if (z == z_) return;
    z_ = z;
    place();
}

void Item::set_visible(bool on) {
    if (on == visible_) return;
    visible_ = on;
    if (main_) main_->setVisible(on);
    if (live_part_) live_part_->setVisible(on);
    // The first request covers only the main part; a live part needs one of its own.
    request(false);
    if (live_part_) request(true);
    bounds_changed();
}

void Item::set_opacity(double opacity) {
    // Non-finite input means fully opaque, and the rest is clamped: 1.7 gives 1.0, -0.2 gives 0.0.
    // NaN has to be replaced first, as std::clamp would let it through and it would then never
    // equal the held value.
    const double o = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    if (o == opacity_) return;
    opacity_ = o;
    changed();
}

void Item::set_ignore_bounds(bool on) {
    ignore_bounds_ = on;
    bounds_changed();
}

void Item::set_live(bool on) {
    if (on == live_) return;
    live_ = on;
    place();
}

std::optional<Span> Item::y_extent_within(Span x) const {
    const Extent e = extent();
    // Ranges that only touch count as overlapping: an item over x 0..5 is kept for a window 5..10,
    // since 5 < 5 is false. An item without an x extent passes for any window.
    if (e.x && (e.x->hi < x.lo || e.x->lo > x.hi)) return std::nullopt;
    return e.y;
}

bool Item::hit(QPointF, const ViewMap&) const { return false; }

// ---- InfiniteLine -------------------------------------------------------------------------

InfiniteLine::InfiniteLine(Orientation o) : orientation_(o), pen_(plotkit::pen(options().foreground)) {}

void InfiniteLine::set_pos(double value) {
    if (value == pos_) return;
    pos_ = value;
    changed();
    bounds_changed();
}

// Setters with the value already held request no repaint: many are called on every tick.
void InfiniteLine::set_pen(const QPen& pen) {
    if (pen == pen_) return;
    pen_ = pen;
    changed();
}

// Creates the label and its text box when either is absent, so label_box_ may be used unchecked
// after this call. The font is kept outside LineLabel, so a new box has to be given it here.
LineLabel& InfiniteLine::label_or_new() {
    if (!label_) label_ = LineLabel{};
    if (!label_box_) {
        label_box_ = std::make_shared<detail::TextBox>();
        label_box_->set_font(label_font_);
    }
    return *label_;
}

void InfiniteLine::set_label(const LineLabel& label) {
    label_or_new() = label;
    // A new label ends any short form; the box must draw the whole text again.
    label_short_.clear();
    label_box_->set_text(label.text, false);
    label_box_->set_color(label.color);
    label_box_->set_fill(label.fill);
    label_box_->set_border(label.border);
    changed();
}

void InfiniteLine::set_label_text(const QString& text) {
    // Testing for an existing label first lets the first call create one even when the value
    // equals the default. Setting the text already held returns here, so a short form in use stays
    // in use.
    if (label_ && label_box_ && label_->text == text) return;
    label_or_new().text = text;
    label_short_.clear();
    label_box_->set_text(text, false);
    changed();
}

void InfiniteLine::set_label_short(const QString& text) {
    // Unlike the other label setters this one never creates a label, because a short form means
    // nothing without a whole text to fall back on.
    if (!label_ || !label_box_ || text == label_short_) return;
    label_short_ = text;
    // Only the box gets the short form. With label text "Stop 101.50" and short form "101.50" the
    // box draws "101.50", and an empty short form puts "Stop 101.50" back from label_.
    label_box_->set_text(text.isEmpty() ? label_->text : text, false);
    changed();
}

void InfiniteLine::set_label_color(const QColor& color) {
    if (label_ && label_box_ && label_->color == color) return;
    label_or_new().color = color;
    label_box_->set_color(color);
    changed();
}

void InfiniteLine::set_label_position(double fraction) {
    if (label_ && label_box_ && label_->position == fraction) return;
    label_or_new().position = fraction;
    changed();
}

void InfiniteLine::set_label_fill(const QBrush& fill) {
    if (label_ && label_box_ && label_->fill == fill) return;
    label_or_new().fill = fill;
    label_box_->set_fill(fill);
    changed();
}

void InfiniteLine::set_label_border(const QPen& border) {
    if (label_ && label_box_ && label_->border == border) return;
    label_or_new().border = border;
    label_box_->set_border(border);
    changed();
}

void InfiniteLine::set_label_font(const QFont& font) {
    // Remembered even without a label, so that a box created later starts with this font.
    label_font_ = font;
    if (label_box_) label_box_->set_font(font);
    changed();
}

void InfiniteLine::set_label_offset(double px) {
    if (!std::isfinite(px) || px == label_offset_) return;
    label_offset_ = px;
    changed();
}

void InfiniteLine::set_label_shown(bool on) {
    if (on == label_shown_) return;
    label_shown_ = on;
    changed();
}

// Font, offset and shown flag survive, so a label made later takes them up again.
void InfiniteLine::clear_label() {
    label_.reset();
    label_short_.clear();
    label_box_.reset();
    changed();
}

Extent InfiniteLine::extent() const {
    if (!std::isfinite(pos_)) return {};
    // A span of zero length on the line's own axis; the other axis stays absent, as the line
    // crosses all of it and should not steer its fit.
    if (orientation_ == Orientation::Horizontal) return {std::nullopt, Span{pos_, pos_}};
    return {Span{pos_, pos_}, std::nullopt};
}

// The x window is ignored: a horizontal line crosses every window at the same y, and a vertical
// one has no y extent to offer.
std::optional<Span> InfiniteLine::y_extent_within(Span) const {
    if (orientation_ == Orientation::Horizontal && std::isfinite(pos_)) return Span{pos_, pos_};
    return std::nullopt;
}

void InfiniteLine::draw(QPainter& p, const ViewMap& v) {
    if (!std::isfinite(pos_)) return;
    const QRectF& r = v.view;
    const bool h = orientation_ == Orientation::Horizontal;
    const double at = h ? v.px_y(pos_) : v.px_x(pos_);
    // The margin keeps a line whose centre is just outside the view but whose stroke still reaches
    // in. With a 3 px pen it is drawn up to 5 px beyond the edge.
    const double margin = pen_.widthF() + 2.0;
    if (h ? (at < r.top() - margin || at > r.bottom() + margin) : (at < r.left() - margin || at > r.right() + margin))
        return;
    if (h)
        detail::axis_line(p, pen_, true, at, r.left(), r.right());
    else
        detail::axis_line(p, pen_, false, at, r.top(), r.bottom());
    if (label_in_pass()) return;
    if (auto box = label_rect(v)) {
        detail::PixelScope px(p);
        label_box_->draw(p, box->topLeft());
    }
}

// A live line keeps its label to itself even when the plot has a label pass. draw() and LabelPass
// both ask this one test, so a label is painted by exactly one of them.
bool InfiniteLine::label_in_pass() const { return !live() && plot() && PlotCore::of(*plot()).label_pass; }

std::optional<QRectF> InfiniteLine::label_rect(const ViewMap& v) const {
    // The test is on the label's whole text, so a short form alone does not make a label appear.
    if (!label_ || !label_box_ || !label_shown_ || label_->text.isEmpty() || !std::isfinite(pos_) ||
        !std::isfinite(label_->position))
        return std::nullopt;
    const QRectF& r = v.view;
    // The size is that of the text the box holds now, which may be the short form.
    const QSizeF s = label_box_->size();
    // Centred on the line at its fraction of the visible length, kept inside the view.
    if (orientation_ == Orientation::Horizontal) {
        const double at = v.px_y(pos_);
        // In a view from x = 0 to 400, position 0.25 centres the box at 100; an 80 px wide box
        // then starts at 60. The std::max in each clamp keeps the upper limit from falling below
        // the lower, which std::clamp forbids: a 500 px box would give -100, so it is pinned to
        // the left edge instead.
        const double cx = r.left() + label_->position * r.width();
        // A line near the top or bottom edge keeps its label whole inside the view.
        return QRectF(QPointF(std::clamp(cx - s.width() / 2, r.left(), std::max(r.left(), r.right() - s.width())),
                              std::clamp(at - s.height() / 2 + label_offset_, r.top(),
                                         std::max(r.top(), r.bottom() - s.height()))),
                      s);
    }
    const double at = v.px_x(pos_);
    // Pixel y grows downward, so the fraction is taken from the bottom: in a view from 0 to 400,
    // position 0.25 lies at y = 300.
    const double cy = r.bottom() - label_->position * r.height();
    return QRectF(QPointF(std::clamp(at - s.width() / 2 + label_offset_, r.left(),
                                     std::max(r.left(), r.right() - s.width())),
                          std::clamp(cy - s.height() / 2, r.top(), std::max(r.top(), r.bottom() - s.height()))),
                  s);
}

QString InfiniteLine::label_drawn_text() const { return label_box_ ? label_box_->text() : QString(); }

QSizeF InfiniteLine::label_size_for(const QString& text) const {
    return label_box_ ? label_box_->size_for(text) : QSizeF();
}

QSizeF InfiniteLine::label_size() const {
    if (!label_ || !label_box_ || label_->text.isEmpty()) return {};
    return label_box_->size();
}

std::optional<QRectF> InfiniteLine::paint_rect(const ViewMap& v, bool) const {
    // An empty rectangle says that nothing is painted, whereas std::nullopt would mean that the
    // item cannot tell.
    if (!std::isfinite(pos_)) return QRectF();
    // A zero-width pen still strokes one pixel, hence the minimum; the extra 2 px leave one on
    // each side. As paints_inside_rect() is true for lines, whatever draw() learns to paint must
    // also be covered here.
    const double w = std::max(1.0, pen_.widthF()) + 2.0;
    QRectF r = orientation_ == Orientation::Horizontal
                   ? QRectF(v.view.left(), v.px_y(pos_) - w / 2, v.view.width(), w)
                   : QRectF(v.px_x(pos_) - w / 2, v.view.top(), w, v.view.height());
    if (auto box = label_rect(v)) r = r.united(*box);
    return r;
}

bool InfiniteLine::hit(QPointF pos, const ViewMap& v) const {
    if (!std::isfinite(pos_) || !v.view.contains(pos)) return false;
    // At least 3 px to either side, so thin lines can be pointed at: a 1 px pen gets 3, a 6 px pen
    // gets 5.
    const double tol = std::max(3.0, pen_.widthF() / 2 + 2.0);
    if (orientation_ == Orientation::Horizontal) return std::abs(pos.y() - v.px_y(pos_)) <= tol;
    return std::abs(pos.x() - v.px_x(pos_)) <= tol;
}

// ---- The line label pass ------------------------------------------------------------------

namespace detail {

// Paints the labels of non-live lines as one item of its own, so they stack at this item's z and
// not at that of their lines. Its empty extent keeps it out of fits.
class LabelPass final : public Item {
public:
    Extent extent() const override { return {}; }

private:
    void draw(QPainter& p, const ViewMap&) override {
        if (!plot()) return;
        const PlotCore& core = PlotCore::of(*plot());
        std::vector<InfiniteLine*> lines;
        for (const auto& item : core.items)
            if (auto* l = dynamic_cast<InfiniteLine*>(item.get()); l && l->visible() && l->label_in_pass())
                lines.push_back(l);
        // As the lines stack: by z, then in the order they were added.
        std::stable_sort(lines.begin(), lines.end(), [](const InfiniteLine* a, const InfiniteLine* b) { return a->z() < b->z(); });
        for (InfiniteLine* l : lines) {
            // Lines may belong to different y axes, so each label is placed with the map of its
            // own line's axis.
            const ViewMap v = core.view_map(l->y_axis());
            if (!v.valid()) continue;
            const auto box = l->label_rect(v);
            if (!box) continue;
            p.save();
            // The label is painted on behalf of another item, so that line's opacity has to be
            // applied by hand.
            p.setOpacity(l->opacity());
            {
                // The inner block ends the PixelScope before p.restore(), so the two nest
                // properly.
                PixelScope px(p);
                l->label_box_->draw(p, box->topLeft());
            }
            p.restore();
        }
    }
};

}  // namespace detail

std::unique_ptr<Item> detail::make_label_pass() { return std::unique_ptr<Item>(new LabelPass()); }

// ---- Region -------------------------------------------------------------------------------

Region::Region(Orientation o) : orientation_(o) {
    QColor c = options().foreground;
    // 40 of 255 is about 16 % opacity, so what lies under the band shows through.
    c.setAlpha(40);
    brush_ = QBrush(c);
}

void Region::set_bounds(double a, double b) {
    // The edges may come in either order: (7, 3) is stored as 3..7. The other methods rely on lo
    // being the lower one.
    const Span s{std::min(a, b), std::max(a, b)};
    if (s.lo == bounds_.lo && s.hi == bounds_.hi) return;
    bounds_ = s;
    changed();
    bounds_changed();
}

void Region::set_brush(const QBrush& brush) {
    if (brush == brush_) return;
    brush_ = brush;
    changed();
}

void Region::set_pen(const QPen& pen) {
    if (pen == pen_) return;
    pen_ = pen;
    changed();
}

Extent Region::extent() const {
    if (!detail::finite2(bounds_.lo, bounds_.hi)) return {};
    if (orientation_ == Orientation::Horizontal) return {std::nullopt, bounds_};
    return {bounds_, std::nullopt};
}

std::optional<Span> Region::y_extent_within(Span) const {
    if (orientation_ == Orientation::Horizontal && detail::finite2(bounds_.lo, bounds_.hi)) return bounds_;
    return std::nullopt;
}

void Region::draw(QPainter& p, const ViewMap& v) {
    if (!detail::finite2(bounds_.lo, bounds_.hi)) return;
    const QRectF& r = v.view;
    const bool h = orientation_ == Orientation::Horizontal;
    // A horizontal band starts from its high value because pixel y grows downward; a is then the
    // top edge and b - a is not negative.
    const double a = h ? v.px_y(bounds_.hi) : v.px_x(bounds_.lo);
    const double b = h ? v.px_y(bounds_.lo) : v.px_x(bounds_.hi);
    const QRectF band = h ? QRectF(r.left(), a, r.width(), b - a) : QRectF(a, r.top(), b - a, r.height());
    // Zoomed far in, a band can be vastly larger than the view, so only the part near it is
    // filled. The 2 px on each side keep the cut itself out of sight.
    const QRectF vis = band.intersected(r.adjusted(-2, -2, 2, 2));
    if (brush_.style() != Qt::NoBrush && !vis.isEmpty()) p.fillRect(vis, brush_);
    for (double at : {a, b}) {
        if (h)
            detail::axis_line(p, pen_, true, at, r.left(), r.right());
        else
            detail::axis_line(p, pen_, false, at, r.top(), r.bottom());
    }
}

bool Region::hit(QPointF pos, const ViewMap& v) const {
    if (!v.view.contains(pos)) return false;
    // The pointer is mapped back to data coordinates and compared there, both edges included.
    const double d = orientation_ == Orientation::Horizontal ? v.data_y(pos.y()) : v.data_x(pos.x());
    return d >= bounds_.lo && d <= bounds_.hi;
}

// ---- TextItem -----------------------------------------------------------------------------

TextItem::TextItem() : box_(std::make_shared<detail::TextBox>()) { box_->set_color(options().foreground); }

const QString& TextItem::text() const { return box_->text(); }
bool TextItem::rich() const { return box_->rich(); }
const QColor& TextItem::color() const { return box_->color(); }

void TextItem::set_text(const QString& plain) {
    // The mode is compared as well as the string: "<b>x</b>" set as plain text after the same
    // string as rich text must still go through, because it is drawn differently.
    if (!box_->rich() && plain == box_->text()) return;
    box_->set_text(plain, false);
    changed();
}

void TextItem::set_html(const QString& rich) {
    if (box_->rich() && rich == box_->text()) return;
    box_->set_text(rich, true);
    changed();
}

void TextItem::set_color(const QColor& color) {
    if (color == box_->color()) return;
    box_->set_color(color);
    changed();
}

void TextItem::set_font(const QFont& font) {
    if (font == box_->font()) return;
    box_->set_font(font);
    changed();
}

void TextItem::set_fill(const QBrush& fill) {
    if (fill == box_->fill()) return;
    box_->set_fill(fill);
    changed();
}

void TextItem::set_border(const QPen& border) {
    if (border == box_->border()) return;
    box_->set_border(border);
    changed();
}

void TextItem::set_anchor(double ax, double ay) {
    if (anchor_ == QPointF(ax, ay)) return;
    anchor_ = QPointF(ax, ay);
    changed();
}

void TextItem::set_pos(double x, double y) {
    if (pos_ == QPointF(x, y)) return;
    pos_ = QPointF(x, y);
    changed();
    bounds_changed();
}

void TextItem::set_offset(double dx_px, double dy_px) {
    if (offset_ == QPointF(dx_px, dy_px)) return;
    offset_ = QPointF(dx_px, dy_px);
    changed();
}

Extent TextItem::extent() const {
    if (!detail::finite2(pos_.x(), pos_.y())) return {};
    return {Span{pos_.x(), pos_.x()}, Span{pos_.y(), pos_.y()}};
}

std::optional<Span> TextItem::y_extent_within(Span x) const {
    // The text counts as a point at its position, window edges included; its box has a pixel size
    // and no data extent.
    if (!detail::finite2(pos_.x(), pos_.y()) || pos_.x() < x.lo || pos_.x() > x.hi) return std::nullopt;
    return Span{pos_.y(), pos_.y()};
}

QSizeF TextItem::box_size() const { return box_->size(); }

QRectF TextItem::box(const ViewMap& v) const {
    const QSizeF s = box_->size();
    // The offset is added after mapping, so it stays in pixels at any zoom. With the position at
    // (100, 50), anchor (1, 0.5) and a 40 by 20 box, the top-left corner is (60, 40).
    const QPointF at = v.px(pos_.x(), pos_.y()) + offset_;
    return QRectF(at.x() - anchor_.x() * s.width(), at.y() - anchor_.y() * s.height(), s.width(), s.height());
}

void TextItem::draw(QPainter& p, const ViewMap& v) {
    if (box_->empty() || !detail::finite2(pos_.x(), pos_.y())) return;
    const QRectF b = box(v);
    // The box decides, not the position: text anchored outside the view is still drawn while part
    // of it reaches in.
    if (!b.intersects(v.view)) return;
    detail::PixelScope px(p);
    box_->draw(p, b.topLeft());
}

std::optional<QRectF> TextItem::paint_rect(const ViewMap& v, bool) const {
    if (box_->empty() || !detail::finite2(pos_.x(), pos_.y())) return QRectF();
    return box(v);
}

bool TextItem::hit(QPointF pos, const ViewMap& v) const {
    return !box_->empty() && detail::finite2(pos_.x(), pos_.y()) && box(v).contains(pos);
}

}  // namespace plotkit
