#include "desk2_panels/build/widgets.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

#include "desk2_panels/look/palette.h"
#include "deskkit/fonts.h"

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
}

QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip) {
    return _scoped(deskkit::_sec(v, title, tip, 11, MUTED, true, "letter-spacing:1px;padding-top:6px;"));
}

QLabel* _row(QVBoxLayout& v, const QString& tip) {
    QLabel* l = _scoped(deskkit::_row(v, tip));
    l->ensurePolished();  // the style sheet's font, for its line height
    l->setMinimumWidth(1);
    l->setMaximumHeight(ROW_MAX_LINES * l->fontMetrics().lineSpacing() + 2 * (l->frameWidth() + l->margin()) + 2);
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
    return {d, w, v};
}

RowDock row_dock(QMainWindow& win, const QString& title, const QString& tip, const QString& caption,
                 std::size_t rows) {
    const Dock d = _dock(win, title, Qt::RightDockWidgetArea, tip);
    if (!caption.isEmpty()) {
        QLabel* cap = _lbl(11, HINT);
        cap->setText(caption);
        cap->setToolTip(tip);
        d.v->addWidget(cap);
    }
    RowDock out{d.dock, {}};
    for (std::size_t i = 0; i < rows; ++i) out.rows.push_back(_row(*d.v, tip));
    d.v->addStretch(1);
    d.content->setMinimumWidth(330);
    return out;
}

void _fit_rows(const Dock& d, int floor) {
    if (auto* c = dynamic_cast<DockContent*>(d.content)) c->fit_rows(floor);
}

TwinAxis _twin(plotkit::Plot& plot) {
    plot.right().set_visible(true);
    return TwinAxis{&plot};
}

}  // namespace tarsel2_panels
