#pragma once
// Style-sheet texts, each written once.
#include <QString>

#include "deskkit/colors.h"
#include "deskkit/fonts.h"

namespace deskkit {

// Every dock's title bar and text.
inline const QString DOCK_CSS =
    QString("QDockWidget{color:%1;font-family:" DESKKIT_MONO
            ";font-size:11px;}QDockWidget::title{background:%2;padding:5px;}")
        .arg(colors::TITLE, colors::BAR_BG);

// The application's tooltips.
inline const QString TOOLTIP_CSS =
    QString("QToolTip{background-color:%1;color:%2;border:1px solid %3;font-family:" DESKKIT_MONO ";"
            "font-size:13px;padding:9px 11px;}")
        .arg(colors::TOOLTIP_BG, colors::TEXT_FG, colors::CYN);

}  // namespace deskkit
