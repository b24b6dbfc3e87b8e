#pragma once
// Style-sheet texts, each written once.
#include "deskkit/fonts.h"

namespace deskkit {

// Every dock's title bar and text.
inline constexpr const char* DOCK_CSS =
    "QDockWidget{color:#9a9ab0;font-family:" DESKKIT_MONO ";font-size:11px;}QDockWidget::title{background:#11111a;padding:5px;}";

// The application's tooltips.
inline constexpr const char* TOOLTIP_CSS =
    "QToolTip{background-color:#14141f;color:#e8e8f4;border:1px solid #39d0ff;font-family:" DESKKIT_MONO ";"
    "font-size:13px;padding:9px 11px;}";

}  // namespace deskkit
