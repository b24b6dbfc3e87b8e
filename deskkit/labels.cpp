#include "deskkit/labels.h"

#include <QLabel>

namespace deskkit {

QLabel* _lbl(int size, const std::string& color, bool bold) {
    auto* l = new QLabel();
    std::string css = "color:" + color + ";font-family:Consolas;font-size:" + std::to_string(size) + "px;";
    if (bold) css += "font-weight:bold;";
    l->setStyleSheet(QString::fromStdString(css));
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setToolTipDuration(60000);
    return l;
}

std::string _dot(const std::string& color) { return "<span style='color:" + color + "'>●</span>"; }

}  // namespace deskkit
