#include "desk2_panels/build/widgets.h"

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
        return s;
    }
};

}  // namespace

QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip) {
    return deskkit::_sec(v, title, tip, 11, MUTED, true, "letter-spacing:1px;padding-top:6px;");
}

Dock _dock(QMainWindow& win, const QString& title, Qt::DockWidgetArea area, const QString& tip) {
    auto* d = new QDockWidget(title, &win);
    d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    d->setStyleSheet(QString("QDockWidget{color:%1;font-family:" DESKKIT_MONO ";font-size:11px;}"
                             "QDockWidget::title{background:%2;padding:5px 9px;border-bottom:1px solid %3;}")
                         .arg(AXIS, STRIP_BG, EDGE));
    auto* w = new DockContent();
    w->setStyleSheet(QString("background:") + BG + ";");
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

TwinAxis _twin(plotkit::Plot& plot) {
    plot.right().set_visible(true);
    return TwinAxis{&plot};
}

}  // namespace tarsel2_panels
