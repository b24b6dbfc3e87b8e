#pragma once
// Desk 2's colours: the named palette the panels read by name, then the fixed shades of its style
// sheets, axis labels and guide lines. Texts "#rrggbb", lower case, used unchanged in style sheets,
// rich-text spans and pens. A shade desk 1 also uses is written in deskkit/colors.h and named here.
#include "deskkit/colors.h"

namespace tarsel2_panels {

// ---- The palette ----
inline constexpr const char* BG = deskkit::colors::BG;      // window and chart background
inline constexpr const char* FG = deskkit::colors::FG;      // default foreground
inline constexpr const char* CYN = deskkit::colors::CYN;    // accent: OFI, HVL
inline constexpr const char* ORG = "#ff9f43";               // microprice premium
inline constexpr const char* GRN = deskkit::colors::GRN;    // good, buyers, held
inline constexpr const char* RED = deskkit::colors::ALARM;  // bad, sellers, broke
inline constexpr const char* AMB = deskkit::colors::YEL;    // warning, deciding
inline constexpr const char* GRY = deskkit::colors::GRY;    // not trusted yet, no read
inline constexpr const char* PRP = "#a78bfa";               // VPIN

// ---- Fixed shades ----
inline constexpr const char* TEXT_FG = deskkit::colors::TEXT_FG;        // label text, the price curve, tooltip text
inline constexpr const char* MUTED = "#8f8fa8";                         // section headings, hint lines, plot titles
inline constexpr const char* HINT = deskkit::colors::HINT;              // key hints, captions, the dock legend
inline constexpr const char* AXIS = "#9a9ab4";                          // axis labels, dock titles
inline constexpr const char* READ_FG = deskkit::colors::READ_FG;        // the DESK READ line
inline constexpr const char* GOLD = deskkit::colors::GOLD;              // dealer hedge curve and its axis
inline constexpr const char* SKY = deskkit::colors::SKY;                // the barrier board's summary line
inline constexpr const char* STRIP_BG = deskkit::colors::STRIP_BG;      // header strip, dock title bar, guide scrollbar
inline constexpr const char* READ_BG = deskkit::colors::PANEL_BG;       // the DESK READ line
inline constexpr const char* GUIDE_BG = deskkit::colors::OVERLAY_BG;    // guide overlay
inline constexpr const char* BUTTON_BG = "#12121c";                     // tool-row and guide buttons
inline constexpr const char* TOOLTIP_BG = deskkit::colors::TOOLTIP_BG;  // every tooltip
inline constexpr const char* EDGE = deskkit::colors::EDGE;              // strip, read line and dock title borders
inline constexpr const char* LINE = "#2a2a3c";                          // zero lines, button border, scroll handle
inline constexpr const char* DASHED = deskkit::colors::DASHED;          // threshold dashes
inline constexpr const char* GUIDE_EDGE = deskkit::colors::GUIDE_EDGE;  // guide button border
inline constexpr const char* GUIDE_HOVER = "#1a2a3c";                   // guide button under the mouse
inline constexpr const char* CLOSE_HOVER = "#2a1520";                   // guide close button under the mouse
inline constexpr const char* ON_ACCENT = "#07131a";                     // text on a cyan button

}  // namespace tarsel2_panels
