#pragma once
// Desk 2's colours, each written once: the named palette the panels read by name, then the
// fixed shades of its style sheets, axis labels and guide lines. Texts "#rrggbb", lower case,
// used unchanged in style sheets, rich-text spans and pens.

namespace tarsel2_panels {

// ---- The palette ----
inline constexpr const char* BG = "#07070c";   // window and chart background
inline constexpr const char* FG = "#cfcfe0";   // default foreground
inline constexpr const char* CYN = "#39d0ff";  // accent: OFI, HVL
inline constexpr const char* ORG = "#ff9f43";  // microprice premium
inline constexpr const char* GRN = "#3ce98a";  // good, buyers, held
inline constexpr const char* RED = "#ff5d5d";  // bad, sellers, broke
inline constexpr const char* AMB = "#ffe14d";  // warning, deciding
inline constexpr const char* GRY = "#5a5a72";  // not trusted yet, no read
inline constexpr const char* PRP = "#a78bfa";  // VPIN

// ---- Fixed shades ----
inline constexpr const char* TEXT_FG = "#e8e8f4";       // label text, the price curve, tooltip text
inline constexpr const char* MUTED = "#8f8fa8";         // section headings, hint lines, plot titles
inline constexpr const char* HINT = "#6b6b84";          // key hints, captions, the dock legend
inline constexpr const char* AXIS = "#9a9ab4";          // axis labels, dock titles
inline constexpr const char* READ_FG = "#d8d8e8";       // the DESK READ line
inline constexpr const char* GOLD = "#ffd24a";          // dealer hedge curve and its axis
inline constexpr const char* SKY = "#9fd8ff";           // the barrier board's summary line
inline constexpr const char* STRIP_BG = "#0d0d16";      // header strip, dock title bar, guide scroll bar
inline constexpr const char* READ_BG = "#0a0a12";       // the DESK READ line
inline constexpr const char* GUIDE_BG = "#0a0a14";      // guide overlay
inline constexpr const char* BUTTON_BG = "#12121c";     // tool-row and guide buttons
inline constexpr const char* TOOLTIP_BG = "#14141f";    // every tooltip
inline constexpr const char* EDGE = "#1c1c2a";          // strip, read line and dock title borders
inline constexpr const char* LINE = "#2a2a3c";          // zero lines, button border, scroll handle
inline constexpr const char* DASHED = "#3a3a52";        // threshold dashes
inline constexpr const char* GUIDE_EDGE = "#2a5a72";    // guide button border
inline constexpr const char* GUIDE_HOVER = "#1a2a3c";   // guide button under the mouse
inline constexpr const char* CLOSE_HOVER = "#2a1520";   // guide close button under the mouse
inline constexpr const char* ON_ACCENT = "#07131a";     // text on a cyan button

}  // namespace tarsel2_panels
