// Key routing, crosshair release and label placement of the desk window.
#include "desk1/window/trader_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"

namespace gex_glowmap {

namespace {

constexpr const char* OBJECT_NAME = "trader_view";
constexpr double LABEL_GAP_PX = 4.0;
constexpr double LABEL_EDGE_PX = 2.0;  // a label box's border and padding above and below its text
constexpr int LABEL_PASS_MS = 250;
constexpr int KEY_LABEL_STEPS = 3;  // label heights a key level's label may move off its line
// Longer than the crosshair proxy's 1/60 s, so a move queued before the pointer left is undone.
constexpr int CROSS_RECHECK_MS = 40;

// A field the trader types into keeps its letters.
bool takes_text(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// Parent chain rather than isAncestorOf, so floating docks count as the window's.
bool inside(const QWidget* w, const QWidget* win) {
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p == win) return true;
    return false;
}

class TraderView final : public QObject {
public:
    explicit TraderView(Glowmap& win) : QObject(&win), win_(win) {
        setObjectName(OBJECT_NAME);
        qApp->installEventFilter(this);
        win.frame.glw->installEventFilter(this);
        // Labels follow pans and zooms at once; the timer catches what the panels move.
        range_listener_ = win.frame.p->on_range_changed([this](const plotkit::RangeChange&) {
            QTimer::singleShot(0, this, [this] { quietly([&] { place_line_labels(win_); }); });
        });
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this] { guarded("place_line_labels", [&] { place_line_labels(win_); }); });
        t->start(LABEL_PASS_MS);
    }
    // Where a panel line's label sits when nothing is in its way: where it was first seen.
    double home_of(const plotkit::InfiniteLine& l) {
        return homes_.try_emplace(&l, l.label() ? l.label()->position : 0.5).first->second;
    }

    // Runs while the window's members still live (detach_trader_view).
    ~TraderView() override {
        qApp->removeEventFilter(this);
        win_.frame.p->remove_range_listener(range_listener_);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        switch (ev->type()) {
        case QEvent::KeyPress: return route_key(obj, static_cast<QKeyEvent*>(ev));
        case QEvent::Leave:
            if (obj == win_.frame.glw) let_go();
            return false;
        case QEvent::WindowDeactivate:
            if (obj == &win_) let_go();
            return false;
        default: return false;
        }
    }

private:
    // A child with the focus (the tape's type-ahead, a button) would swallow the desk's keys:
    // they go to the window first, and only what it leaves goes on to the child.
    bool route_key(QObject* obj, QKeyEvent* ev) {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || w == &win_ || !Glowmap::is_desk_key(ev->key()) || !Glowmap::is_bare(ev->modifiers()) ||
            !inside(w, &win_) || takes_text(w))
            return false;
        QKeyEvent copy(ev->type(), ev->key(), ev->modifiers(), ev->text(), ev->isAutoRepeat(), ev->count());
        QCoreApplication::sendEvent(&win_, &copy);
        return copy.isAccepted();
    }

    void let_go() {
        hide_crosshair(win_);
        QTimer::singleShot(CROSS_RECHECK_MS, this, [this] {
            if (!win_.frame.glw->underMouse() || !win_.isActiveWindow()) hide_crosshair(win_);
        });
    }

    Glowmap& win_;
    int range_listener_ = -1;
    std::map<const plotkit::InfiniteLine*, double> homes_;  // the panels' lines live as long as the window
};

// Where the line draws a label of size s: centred on the line at the fraction, moved across it
// by dy, and kept inside the view.
QRectF label_box(QSizeF s, double fraction, const QRectF& view, double py, double dy = 0.0) {
    const double cx = view.left() + fraction * view.width();
    const double left = std::clamp(cx - s.width() / 2, view.left(), std::max(view.left(), view.right() - s.width()));
    const double top = std::clamp(py - s.height() / 2 + dy, view.top(), std::max(view.top(), view.bottom() - s.height()));
    return QRectF(QPointF(left, top), s);
}

// A box without its border and padding rows: two labels whose edges touch cover no text.
QRectF text_rows(const QRectF& box) { return box.adjusted(0, LABEL_EDGE_PX, 0, -LABEL_EDGE_PX); }

const QRectF* first_hit(const QRectF& box, const std::vector<QRectF>& taken) {
    for (const QRectF& t : taken)
        if (text_rows(box).intersects(text_rows(t))) return &t;
    return nullptr;
}

double overlap(const QRectF& box, const std::vector<QRectF>& taken) {
    double a = 0.0;
    for (const QRectF& t : taken) {
        const QRectF i = text_rows(box).intersected(text_rows(t));
        if (!i.isEmpty()) a += i.width() * i.height();
    }
    return a;
}

// The next free place right of home along the line; else the nearest free one left of it;
// where the line has none, the place that covers the least of the earlier labels.
QRectF free_place(const QRectF& home, const QRectF& view, const std::vector<QRectF>& taken) {
    if (!first_hit(home, taken)) return home;
    std::vector<double> lefts{home.left()};
    for (const QRectF& t : taken) {
        lefts.push_back(t.right() + LABEL_GAP_PX);
        lefts.push_back(t.left() - LABEL_GAP_PX - home.width());
    }
    const double max_left = std::max(view.left(), view.right() - home.width());
    std::optional<QRectF> right, left, least;
    double least_a = 0.0;
    for (double x : lefts) {
        QRectF b = home;
        b.moveLeft(std::clamp(x, view.left(), max_left));
        const double a = overlap(b, taken);
        if (a == 0.0) {
            const double d = b.left() - home.left();
            if (d >= 0 && (!right || d < right->left() - home.left())) right = b;
            if (d < 0 && (!left || -d < home.left() - left->left())) left = b;
        }
        if (!least || a < least_a) least = b, least_a = a;
    }
    return right ? *right : left ? *left : *least;
}

struct Place {
    QRectF box;
    double dy = 0.0;
    double cover = 0.0;  // of the earlier labels' text
};

// A label of size s on its line: the free place along it; for a key level, where the line has
// none, the nearest free one just above or below it, else the one that covers the least.
Place best_place(const LabelSlot& slot, QSizeF s, const QRectF& view, double py, const std::vector<QRectF>& taken) {
    Place p{free_place(label_box(s, slot.home, view, py), view, taken)};
    p.cover = overlap(p.box, taken);
    if (!slot.key || p.cover == 0.0) return p;
    const double step = s.height() - LABEL_EDGE_PX;
    for (int k = 1; k <= KEY_LABEL_STEPS && p.cover > 0.0; ++k)
        for (double d : {-k * step, k * step}) {
            const QRectF b = free_place(label_box(s, slot.home, view, py, d), view, taken);
            if (const double a = overlap(b, taken); a < p.cover) {
                p = {b, d, a};
                if (a == 0.0) break;
            }
        }
    return p;
}

// The label and its shorter forms, longest first: each drops the last " · " part, down to the
// part that holds the level's price; a list of tags in brackets after the price ("[A+B+C]") drops
// its last tag, then the brackets.
std::vector<QString> label_forms(const QString& text) {
    constexpr QChar DOT(0x00B7);
    std::vector<QString> forms{text};
    const auto digit = std::find_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (digit == text.end()) return forms;
    const qsizetype price = digit - text.begin();
    for (qsizetype at = text.lastIndexOf(DOT); at > price; at = text.lastIndexOf(DOT, at - 1))
        forms.push_back(text.left(at).trimmed());
    const qsizetype open = text.indexOf('[', price);
    if (open > price && text.endsWith(']')) {
        for (qsizetype at = text.lastIndexOf('+'); at > open; at = text.lastIndexOf('+', at - 1))
            forms.push_back(text.left(at) + "]");
        forms.push_back(text.left(open).trimmed());
    }
    return forms;
}

}  // namespace

void attach_trader_view(Glowmap& win) { new TraderView(win); }

void detach_trader_view(Glowmap& win) {
    delete win.findChild<TraderView*>(OBJECT_NAME, Qt::FindDirectChildrenOnly);
}

void hide_crosshair(Glowmap& win) {
    if (win.cross.vLine) win.cross.vLine->hide();
    if (win.cross.hLine) win.cross.hLine->hide();
    if (win.cross.cross_lbl) win.cross.cross_lbl->hide();
}

void place_labels(const std::vector<LabelSlot>& slots, const QRectF& view,
                  const std::function<double(double)>& y_to_px, std::vector<QRectF>& taken) {
    if (view.width() <= 0) return;
    for (const LabelSlot& s : slots) {
        plotkit::InfiniteLine* l = s.line;
        if (!l || !l->visible() || l->label_size().isEmpty() || !std::isfinite(l->pos())) continue;
        const double py = y_to_px(l->pos());
        if (!std::isfinite(py)) continue;
        const QString& whole = l->label()->text;
        const QSizeF whole_size = l->label_drawn_text() == whole ? l->label_size() : l->label_size_for(whole);
        Place at = best_place(s, whole_size, view, py, taken);
        QString drawn;
        if (s.key && (at.cover > 0.0 || at.box.width() > view.width())) {
            // A key level always carries its label, whole where some place holds it; else the
            // longest form with a free place, else the shortest where it covers the least.
            const std::vector<QString> forms = label_forms(whole);
            for (std::size_t i = 1; i < forms.size(); ++i) {
                const QSizeF size = l->label_size_for(forms[i]);
                const Place p = best_place(s, size, view, py, taken);
                const bool fits = p.cover == 0.0 && size.width() <= view.width();
                if (fits || i + 1 == forms.size()) {
                    at = p, drawn = forms[i];
                    if (fits) break;
                }
            }
        }
        if (!s.key && at.box.width() > view.width()) {
            // Any other label wider than the view is drawn in its longest form that fits, never
            // past the view's edge.
            const std::vector<QString> forms = label_forms(whole);
            for (std::size_t i = 1; i < forms.size(); ++i) {
                const QSizeF size = l->label_size_for(forms[i]);
                if (size.width() <= view.width() || i + 1 == forms.size()) {
                    at = best_place(s, size, view, py, taken), drawn = forms[i];
                    break;
                }
            }
        }
        // Any other label with no free place along its line waits out of sight rather than cover
        // another.
        const bool shown = s.key || at.cover == 0.0;
        l->set_label_short(drawn);
        l->set_label_shown(shown);
        l->set_label_offset(at.dy);
        if (!shown) continue;
        const QRectF& box = at.box;
        const double fraction = (box.center().x() - view.left()) / view.width();
        const auto& lab = l->label();
        if (lab && std::abs(lab->position - fraction) > 1e-6) l->set_label_position(fraction);
        taken.push_back(box);
    }
}

void place_line_labels(Glowmap& win) {
    plotkit::Plot& p = *win.frame.p;
    const QRectF view = p.view_rect();
    auto y_to_px = [&p](double y) { return p.map_to_scene({p.x_range().lo, y}).y(); };
    auto line = [](const std::map<std::string, plotkit::InfiniteLine*>& m, const char* key) {
        auto it = m.find(key);
        return it == m.end() ? nullptr : it->second;
    };
    // The book readout's numbers at the right edge are in every label's way.
    std::vector<QRectF> taken;
    for (plotkit::TextItem* t : win.layers.liq_labels) {
        if (!t || !t->visible() || t->text().isEmpty()) continue;
        const QSizeF s = t->box_size();
        const QPointF at = p.map_to_scene(t->pos());
        taken.push_back(QRectF(QPointF(at.x() - s.width(), at.y() - s.height() / 2), s));
    }
    std::vector<LabelSlot> first;
    // A label shared by walls at one price rides on the last of them but is placed in the turn
    // of the first.
    std::vector<plotkit::InfiniteLine*> walls;
    for (const char* key : {"near_cw", "near_pw", "flip", "hvl", "call_wall", "put_wall"})
        walls.push_back(line(win.overlays.walls, key));
    for (std::size_t i = 0; i < walls.size(); ++i) {
        plotkit::InfiniteLine* l = walls[i];
        if (!l) continue;
        if (l->visible() && l->label_size().isEmpty())
            for (std::size_t j = i + 1; j < walls.size(); ++j)
                if (walls[j] && walls[j]->visible() && !walls[j]->label_size().isEmpty() &&
                    std::abs(walls[j]->pos() - l->pos()) < 0.5) {
                    l = walls[j];
                    break;
                }
        if (std::none_of(first.begin(), first.end(), [l](const LabelSlot& s) { return s.line == l; }))
            first.push_back({l, 0.015, true});
    }
    first.push_back({line(win.overlays.rev_lines, "down"), 0.72});
    first.push_back({line(win.overlays.rev_lines, "up"), 0.72});
    if (win.panels_live()) {
        if (plotkit::InfiniteLine* m = win.panels()->magnet_line()) first.push_back({m, 0.55});
        auto* view_of = win.findChild<TraderView*>(OBJECT_NAME, Qt::FindDirectChildrenOnly);
        for (plotkit::InfiniteLine* l : win.panels()->price_lines())
            if (l) first.push_back({l, view_of ? view_of->home_of(*l) : l->label() ? l->label()->position : 0.5});
    }
    place_labels(first, view, y_to_px, taken);

    // The reference lines sit at the right edge beside the book readout.
    std::vector<LabelSlot> refs;
    for (const char* key : {"pdh", "pdl", "settle"}) refs.push_back({line(win.overlays.reflines, key), 0.955});
    for (const char* key : {"onh", "onl", "wk_open"}) refs.push_back({line(win.overlays.reflines, key), 0.895});
    place_labels(refs, view, y_to_px, taken);
}

}  // namespace gex_glowmap
