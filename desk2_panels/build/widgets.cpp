#include "desk2_panels/build/widgets.h"

#include <algorithm>

#include "desk2_panels/look/palette.h"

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

QLabel* _row(QVBoxLayout& v, const QString& tip) {
    QLabel* l = deskkit::_row(v, tip);
    l->ensurePolished();  // the style sheet's font, for its line height
    l->setMinimumWidth(1);
    l->setMaximumHeight(ROW_MAX_LINES * l->fontMetrics().lineSpacing() + 2 * (l->frameWidth() + l->margin()) + 2);
    return l;
}

Dock _dock(QMainWindow& win, const QString& title, Qt::DockWidgetArea area, const QString& tip) {
    auto* d = new QDockWidget(title, &win);
    d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    d->setStyleSheet(QString("QDockWidget{color:%1;font-family:Consolas;font-size:11px;}"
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

TwinAxis _twin(plotkit::Plot& plot) {
    plot.right().set_visible(true);
    return TwinAxis{&plot};
}

}  // namespace tarsel2_panels
