#pragma once
// Desk 1's colours, each written once: the named palette the window, the chart items and the
// panels read by name, then the fixed shades of their style sheets, lines and texts. Texts
// "#rrggbb", lower case, used unchanged in style sheets, rich-text spans and pens.
//
// Desk 2 names some of these shades alike but chose others for RED (#ff5d5d) and AMB (#ffe14d):
// desk 1's RED and AMB stay its own, and desk 2's two shades are ALARM and YEL here.
namespace gex_glowmap::palette {

// ---- The palette ----
inline constexpr const char* GRN = "#3ce98a";  // pushes price up
inline constexpr const char* RED = "#ff6b6b";  // pushes price down
inline constexpr const char* AMB = "#ffb43d";  // caution
inline constexpr const char* GRY = "#5a5a72";  // asleep
inline constexpr const char* BG = "#07070c";   // window and chart background
inline constexpr const char* FG = "#cfcfe0";   // default foreground, axis labels, neutral values
inline constexpr const char* CYN = "#39d0ff";  // accent: spot, expected move, CVD, smile
inline constexpr const char* ICE = "#7fe8ff";  // vanna magnets, absorption, book readout, proven skill
inline constexpr const char* YEL = "#ffe14d";  // sweeps, reversion lines, dealer pressure, alert rows
inline constexpr const char* ALARM = "#ff5d5d";  // blackouts, upper rejection marks
inline constexpr const char* HVL = "#ff5cf0";  // the HVL line
inline constexpr const char* GOLD = "#ffd24a";  // VWAP, guide headings
inline constexpr const char* MAGNET = "#c6f2ff";  // the magnet line and its verdict
inline constexpr const char* SHELF = "#9fe8c4";   // gamma-shelf labels
inline constexpr const char* SKY = "#9fd8ff";     // the FLOW DESK suffix
inline constexpr const char* UNPROVEN = "#8a93a8";  // a score with too few samples
inline constexpr const char* SKILL_NEG = "#d9a06a";  // a magnet that scores below chance

// ---- Fixed shades ----
inline constexpr const char* TEXT_FG = "#e8e8f4";   // crosshair and hover text
inline constexpr const char* READ_FG = "#d8d8e8";   // THE READ, the guide text, reference lines
inline constexpr const char* TITLE = "#9a9ab0";     // row titles, tick labels, dock captions
inline constexpr const char* DIM = "#7a7a92";       // hint words, legends, the status line
inline constexpr const char* HINT = "#6b6b84";      // the guide's key hints
inline constexpr const char* SUBTLE = "#6a6a85";    // crosshair, hover line, section headings
inline constexpr const char* WHITE = "#ffffff";     // wall label text, unstyled flags
inline constexpr const char* PANEL_BG = "#0a0a12";  // docks, tape list, read line, text on accents
inline constexpr const char* STRIP_BG = "#0d0d16";  // regime strip and SIM label
inline constexpr const char* BUTTON_BG = "#11111a";  // ladder mode buttons
inline constexpr const char* BUTTON_EDGE = "#23233a";
inline constexpr const char* EDGE = "#1c1c2a";      // strip, read line and SIM label borders
inline constexpr const char* RULE = "#191926";      // lines between dock sections
inline constexpr const char* GRID = "#2a2a3a";      // axis pens
inline constexpr const char* TRACK = "#3a3a4d";     // zero lines, the bias meter's track
inline constexpr const char* DASHED = "#3a3a52";    // session lines
inline constexpr const char* SESSION_DASH = "#4a4a66";  // the flow pane's session lines
inline constexpr const char* VOL_BAR = "#444";      // volume bars before their tones
inline constexpr const char* DATA_TAG = "#c79bff";  // INTERNAL DATA
inline constexpr const char* TF_TAG = "#22d3ee";    // the display timeframe

// Reference lines and far walls.
inline constexpr const char* REF_PD = "#9aa0b5";      // PDH, PDL
inline constexpr const char* REF_ON = "#6f7da0";      // ONH, ONL
inline constexpr const char* REF_SETTLE = "#7a8d97";
inline constexpr const char* REF_WEEK = "#5f7d8a";    // the week's open
inline constexpr const char* REF_FAR = "#4a4a5e";     // a reference label far from price
inline constexpr const char* FAR_CW = "#b85a5a";
inline constexpr const char* FAR_PW = "#3f9a6a";

// Chart items.
inline constexpr const char* VOL_UP_FG = "#c8ccd8";
inline constexpr const char* VOL_DOWN_FG = "#4a6fd8";
inline constexpr const char* REJ_UP_EDGE = "#1a0a0a";
inline constexpr const char* REJ_DN_EDGE = "#0a1a0a";
inline constexpr const char* SESSION_CASH = "#4a5a72";
inline constexpr const char* SESSION_FUTURES = "#33334a";
inline constexpr const char* DOM_BID = "#8fe8b0";
inline constexpr const char* DOM_ASK = "#ff9f9f";    // also the guide's close button
inline constexpr const char* DOM_FLAG = "#ffcc66";

// Shades seen through (each with its alpha where used, plotkit::with_alpha): label and box
// backgrounds, zones and bars.
inline constexpr const char* BOX_BG = "#06060e";           // crosshair box, reference labels
inline constexpr const char* HOVER_BG = "#0a0a14";         // the ladder's hover readout
inline constexpr const char* SPOT_LABEL_BG = "#060e16";    // labels of the cyan lines (spot, expected move)
inline constexpr const char* MAGNET_LABEL_BG = "#0a1016";  // the magnet line's label
inline constexpr const char* FLIP_LABEL_BG = "#140e04";    // the ladder's flip label
inline constexpr const char* HVL_LABEL_BG = "#120612";     // the ladder's HVL label
inline constexpr const char* ZONE = "#ffaa3c";             // reaction and reversion zones
inline constexpr const char* VANNA_POS = "#78c8ff";        // the ladder's positive vanna bars
inline constexpr const char* VANNA_NEG = "#ff8c5a";        // the ladder's negative vanna bars
inline constexpr const char* RIBBON_POS = "#3de98a";       // the positive-gamma ribbon

// Banners and the guide.
inline constexpr const char* APLUS_BG = "#1a160a";
inline constexpr const char* APLUS_EDGE = "#4d431a";
inline constexpr const char* VANNA_BG = "#0a1618";
inline constexpr const char* VANNA_EDGE = "#1a4d52";
inline constexpr const char* GUIDE_EDGE = "#2a5a72";
inline constexpr const char* CLOSE_BG = "#1a1220";
inline constexpr const char* CLOSE_EDGE = "#5a2a3a";
inline constexpr const char* CLOSE_HOVER = "#2a1a2c";

}  // namespace gex_glowmap::palette
