#include "deskkit/labels.h"

#include <QLabel>
#include <QVBoxLayout>

#include "deskkit/fonts.h"

namespace deskkit {

QLabel* _lbl(int size, const std::string& color, bool bold) {
    auto* l = new QLabel();
    std::string css = "color:" + color + ";font-family:" DESKKIT_MONO ";font-size:" + std::to_string(size) + "px;";
    if (bold) css += "font-weight:bold;";
    l->setStyleSheet(QString::fromStdString(css));
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setToolTipDuration(60000);
    return l;
}

std::string _dot(const std::string& color) { return "<span style='color:" + color + "'>●</span>"; }

QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip, int size, const std::string& color,
             bool bold, const std::string& css) {
    QLabel* l = _lbl(size, color, bold);
    l->setText(title);
    l->setToolTip(tip);
    if (!css.empty()) l->setStyleSheet(l->styleSheet() + QString::fromStdString(css));
    v.addWidget(l);
    return l;
}

QLabel* _row(QVBoxLayout& v, const QString& tip, int size) {
    QLabel* l = _lbl(size);
    if (!tip.isEmpty()) l->setToolTip(tip);
    v.addWidget(l);
    return l;
}

}  // namespace deskkit
