#include "desk2_panels/build/widgets.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QStringList>
#include <QTimer>

#include <algorithm>

#include "desk2_panels/build/row_text.h"
#include "desk2_panels/look/palette.h"
#include "deskkit/fonts.h"
#include "deskkit/parts.h"

namespace tarsel2_panels {

namespace {

// A dock asks its content for a plain minimum size and knows nothing of height-for-width, so a
// row that wraps would get one line's height; the content's minimum is its wrapped height.
class DockContent : public QWidget {
public:
    QSize minimumSizeHint() const override {
        QSize s = QWidget::minimumSizeHint();
        if (layout() && layout()->hasHeightForWidth())
            s.setHeight(std::max(s.height(), layout()->totalHeightForWidth(width())));
        // The widest any row's unbreakable phrase has needed: a dock that narrowed again when a
        // clause went would rewrap its rows from one second to the next.
        widest_ = std::max(widest_, s.width());
        s.setWidth(widest_);
        return s;
    }
    // Only as wide as the rows need: a word-wrapped label's preferred width follows its text.
    QSize sizeHint() const override {
        return {std::max(minimumWidth(), minimumSizeHint().width()), QWidget::sizeHint().height()};
    }
    void fit_rows(int floor) {
        floor_ = floor;
        refit();
    }

protected:
    bool event(QEvent* e) override {
        const bool done = QWidget::event(e);
        if (e->type() == QEvent::LayoutRequest) refit();
        return done;
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (e->size().width() != e->oldSize().width()) refit();
    }

private:
    // Held at exactly the rows' height, so the main window gives any other height to the plots.
    void refit() {
        if (floor_ < 0 || !layout()) return;
        // A wrapped row's plain minimum is its height at its narrowest: only the height at this
        // width counts.
        const int need = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                       : layout()->minimumSize().height();
        const int h = std::max(need, floor_);
        if (minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
    }
    int floor_ = -1;
    mutable int widest_ = 0;
};

}  // namespace

namespace {

constexpr const char* ROW_LINES = "tarsel2_row_lines";
constexpr const char* ROW_JOINED = "tarsel2_row_joined";

// A line as tall as the rows' lines get: bold runs and the symbols the rows carry, which the
// console font may draw from a taller fallback font, plain and bold; with the word joiner of a
// kept-together part where the row's text holds them (its fallback font lays the line out
// taller).
constexpr const char* TALLEST_LINE = "●▲▼—–μλβΔΣσ²✓✕⚠…≈ Xgjpqy <b>●▲▼—–μλβΔΣσ²✓✕⚠…≈ Xgjpqy</b>";
QString tallest_joined_line() {
    return QString("●▲▼—–μλβ-%1x Xgjpqy <b>●▲▼—–μλβ-%1x Xgjpqy</b>").arg(deskkit::WORD_JOINER);
}

// The row's cap: its lines laid out by the row itself (font, padding, margins), never fewer px
// than its text of that many lines takes.
void cap_row(QLabel& l) {
    const int lines = l.property(ROW_LINES).toInt();
    if (lines <= 0) return;
    l.ensurePolished();  // the style sheet's font and padding
    const QString shown = l.text();
    const int min_h = l.minimumHeight();
    l.setMinimumHeight(0);
    l.setMaximumHeight(QWIDGETSIZE_MAX);
    QStringList sample;
    const bool joined = l.property(ROW_JOINED).toBool();
    for (int i = 0; i < lines; ++i) sample << (joined ? tallest_joined_line() : QString(TALLEST_LINE));
    l.setText(sample.join("<br>"));
    const int h = l.heightForWidth(4096);
    l.setText(shown);
    l.setMaximumHeight(std::max(h, 1));
    l.setMinimumHeight(std::min(min_h, l.maximumHeight()));
}

}  // namespace

void _cap_joined_row(QLabel& l) {
    if (l.property(ROW_JOINED).toBool()) return;
    l.setProperty(ROW_JOINED, true);
    cap_row(l);
}

QString _only(const char* cls, const QString& css) { return QString(".") + cls + "{" + css + "}"; }

QLabel* _scoped(QLabel* l) {
    if (!l->styleSheet().contains('{')) l->setStyleSheet(_only("QLabel", l->styleSheet()));
    return l;
}

void _add_css(QLabel& l, const QString& css) {
    QString sheet = l.styleSheet();
    if (sheet.endsWith('}'))
        sheet.insert(sheet.size() - 1, css);
    else
        sheet += css;
    l.setStyleSheet(sheet);
    cap_row(l);
}

QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip) {
    return _scoped(deskkit::_sec(v, title, tip, 11, MUTED, true, "letter-spacing:1px;padding-top:6px;"));
}

QLabel* _row(QVBoxLayout& v, const QString& tip, int lines) {
    QLabel* l = _scoped(deskkit::_row(v, tip));
    l->setMinimumWidth(1);
    l->setProperty(ROW_LINES, lines);
    cap_row(*l);
    return l;
}

Dock _dock(QMainWindow& win, const QString& title, Qt::DockWidgetArea area, const QString& tip) {
    auto* d = new QDockWidget(title, &win);
    d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    d->setStyleSheet(QString("QDockWidget{color:%1;font-family:" DESKKIT_MONO ";font-size:11px;}"
                             "QDockWidget::title{background:%2;padding:5px 9px;border-bottom:1px solid %3;}")
                         .arg(AXIS, STRIP_BG, EDGE));
    auto* w = new DockContent();
    w->setStyleSheet(_only("QWidget", QString("background:") + BG + ";"));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(9, 6, 9, 8);
    v->setSpacing(3);
    d->setWidget(w);
    if (!tip.isEmpty()) {
        d->setToolTip(tip);
        w->setToolTip(tip);
    }
    win.addDockWidget(area, d);
    // A dock docked back gets the height it left, even when its rows came to need more while it
    // floated, and would be drawn over its neighbour until the window's next layout: the window
    // lays its docks out again once it is back.
    QObject::connect(d, &QDockWidget::topLevelChanged, &win, [&win](bool floating) {
        if (floating) return;
        QTimer::singleShot(0, &win, [&win] {
            if (QLayout* l = win.layout()) {
                l->invalidate();
                l->activate();
            }
        });
    });
    return {d, w, v};
}

RowDock row_dock(QMainWindow& win, const QString& title, const QString& tip, const QString& caption,
                 std::size_t rows, int lines) {
    const Dock d = _dock(win, title, Qt::RightDockWidgetArea, tip);
    if (!caption.isEmpty()) {
        QLabel* cap = _lbl(11, HINT);
        cap->setText(caption);
        cap->setToolTip(tip);
        d.v->addWidget(cap);
    }
    RowDock out{d.dock, {}};
    for (std::size_t i = 0; i < rows; ++i) out.rows.push_back(_row(*d.v, tip, lines));
    d.v->addStretch(1);
    d.content->setMinimumWidth(330);
    return out;
}

void _fit_rows(const Dock& d, int floor) {
    if (auto* c = dynamic_cast<DockContent*>(d.content)) c->fit_rows(floor);
}

namespace {

// The content width a dock's rows need for their widest phrase whole (0: no row says).
int wanted_content_width(const QDockWidget& d) {
    const QWidget* content = d.widget();
    if (!content) return 0;
    int widest = 0;
    for (const QLabel* l : content->findChildren<QLabel*>()) widest = std::max(widest, widest_phrase(*l));
    if (widest == 0) return 0;
    const QMargins m = content->layout() ? content->layout()->contentsMargins() : QMargins();
    return widest + m.left() + m.right();
}

class SideDocks : public QObject {
public:
    SideDocks(QMainWindow& win, QDockWidget* left, std::vector<QDockWidget*> right)
        : QObject(&win), win_(win), left_(left), right_(std::move(right)) {
        win.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == &win_ && e->type() == QEvent::Resize) {
            const auto* r = static_cast<QResizeEvent*>(e);
            // After the window's own layout has taken the new size.
            if (r->size().width() != r->oldSize().width()) QTimer::singleShot(0, this, [this] { fit(); });
        }
        return false;
    }

private:
    struct Want {
        QDockWidget* dock;
        int floor;  // its width at its content's minimum
        int need;   // px beyond the floor its rows want
    };
    Want want(QDockWidget* d, int content_px) const {
        const int frame = d->width() - d->widget()->width();
        const int floor = d->widget()->minimumWidth() + frame;
        return {d, floor, std::max(0, content_px + frame - floor)};
    }
    void fit() {
        std::vector<Want> wants;
        if (left_ && left_->widget() && !left_->isFloating())
            wants.push_back(want(left_, wanted_content_width(*left_)));
        QDockWidget* column = nullptr;
        int column_px = 0;
        for (QDockWidget* d : right_) {
            if (!d || !d->widget() || d->isFloating()) continue;
            if (!column) column = d;
            column_px = std::max(column_px, wanted_content_width(*d));
        }
        if (column) wants.push_back(want(column, column_px));
        if (wants.empty()) return;
        int need = 0;
        for (const Want& w : wants) need += w.need;
        const int room = std::max(0, win_.width() - DESK_W);
        QList<QDockWidget*> docks;
        QList<int> widths;
        for (const Want& w : wants) {
            docks << w.dock;
            const int share = need <= room ? w.need : static_cast<int>(static_cast<long long>(w.need) * room / need);
            widths << w.floor + share;
        }
        win_.resizeDocks(docks, widths, Qt::Horizontal);
        // At the new widths, once laid out.
        QTimer::singleShot(0, this, [this] { make_room(); });
    }

    // The room a docked column's rows want for their longer forms, taken from the docks below
    // them as far as those have more than they need; nothing is held, so a dock that comes to
    // need more takes it back.
    void make_room() {
        QList<QDockWidget*> docks;
        QList<int> heights;
        std::vector<int> wanted;
        int total = 0;
        for (QDockWidget* d : right_) {
            if (!d || !d->widget() || d->isFloating()) continue;
            int w = 0;
            for (QLabel* l : d->widget()->findChildren<QLabel*>()) w += room_wanted(*l);
            docks << d;
            heights << d->height();
            wanted.push_back(w);
            total += w;
        }
        if (total == 0) return;
        for (qsizetype i = 0; i < docks.size(); ++i) heights[i] += wanted[static_cast<std::size_t>(i)];
        // From the bottom up, each dock gives what it holds beyond its minimum.
        int owed = total;
        for (qsizetype i = docks.size() - 1; i >= 0 && owed > 0; --i) {
            const int spare = std::max(0, heights[i] - docks[i]->minimumSizeHint().height() -
                                              wanted[static_cast<std::size_t>(i)]);
            const int give = std::min(spare, owed);
            heights[i] -= give;
            owed -= give;
        }
        if (owed > 0) return;  // no room to give: the rows grow into it when they must
        win_.resizeDocks(docks, heights, Qt::Vertical);
    }

    QMainWindow& win_;
    QDockWidget* left_;
    std::vector<QDockWidget*> right_;
};

}  // namespace

void fit_side_docks(QMainWindow& win, QDockWidget* left, const std::vector<QDockWidget*>& right) {
    new SideDocks(win, left, right);
}

TwinAxis _twin(plotkit::Plot& plot) {
    plot.right().set_visible(true);
    return TwinAxis{&plot};
}

}  // namespace tarsel2_panels
