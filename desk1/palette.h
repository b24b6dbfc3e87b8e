#pragma once
// Desk 1's colours: the named palette the window, the chart items and the panels read by name,
// then the fixed shades of their style sheets, lines and texts. Texts "#rrggbb", lower case, used
// unchanged in style sheets, rich-text spans and pens. A shade desk 2, the simulator or the feed
// chips also use is written in deskkit/colors.h and named here; the rest are desk 1's own.
//
// Desk 2 names some of these shades alike but chose others for RED and AMB: desk 2's two shades
// are ALARM and YEL here.
#include "deskkit/colors.h"

namespace gex_glowmap::palette {

// ---- The palette ----
inline constexpr const char* GRN = deskkit::colors::GRN;      // pushes price up
inline constexpr const char* RED = deskkit::colors::RED;      // pushes price down
inline constexpr const char* AMB = deskkit::colors::AMB;      // caution
inline constexpr const char* GRY = deskkit::colors::GRY;      // asleep
inline constexpr const char* BG = deskkit::colors::BG;        // window and chart background
inline constexpr const char* FG = deskkit::colors::FG;        // default foreground, axis labels, neutral values
inline constexpr const char* CYN = deskkit::colors::CYN;      // accent: spot, expected move, CVD, smile
inline constexpr const char* ICE = "#7fe8ff";                 // vanna magnets, absorption, book readout, proven skill
inline constexpr const char* YEL = deskkit::colors::YEL;      // sweeps, reversion lines, dealer pressure, alert rows
inline constexpr const char* ALARM = deskkit::colors::ALARM;  // blackouts, upper rejection marks
inline constexpr const char* HVL = "#ff5cf0";                 // the HVL line
inline constexpr const char* GOLD = deskkit::colors::GOLD;    // VWAP, guide headings
inline constexpr const char* MAGNET = "#c6f2ff";              // the magnet line and its verdict
inline constexpr const char* SHELF = "#9fe8c4";               // gamma-shelf labels
inline constexpr const char* SKY = deskkit::colors::SKY;      // the FLOW DESK suffix
inline constexpr const char* UNPROVEN = "#8a93a8";            // a score with too few samples
inline constexpr const char* SKILL_NEG = "#d9a06a";           // a magnet that scores below chance

// ---- Fixed shades ----
inline constexpr const char* TEXT_FG = deskkit::colors::TEXT_FG;    // crosshair and hover text
inline constexpr const char* READ_FG = deskkit::colors::READ_FG;    // THE READ, the guide text, reference lines
inline constexpr const char* TITLE = deskkit::colors::TITLE;        // row titles, tick labels, dock captions
inline constexpr const char* DIM = deskkit::colors::DIM;            // hint words, legends, the status line
inline constexpr const char* HINT = deskkit::colors::HINT;          // the guide's key hints
inline constexpr const char* SUBTLE = "#6a6a85";                    // crosshair, hover line, section headings
inline constexpr const char* WHITE = "#ffffff";                     // wall label text, unstyled flags
inline constexpr const char* PANEL_BG = deskkit::colors::PANEL_BG;  // docks, tape list, read line, text on accents
inline constexpr const char* STRIP_BG = deskkit::colors::STRIP_BG;  // regime strip and SIM label
inline constexpr const char* BUTTON_BG = deskkit::colors::BAR_BG;   // ladder mode buttons
inline constexpr const char* BUTTON_EDGE = "#23233a";
inline constexpr const char* EDGE = deskkit::colors::EDGE;          // strip, read line and SIM label borders
inline constexpr const char* RULE = "#191926";                      // lines between dock sections
inline constexpr const char* GRID = "#2a2a3a";                      // axis pens
inline constexpr const char* TRACK = deskkit::colors::TRACK;        // zero lines, the bias meter's track
inline constexpr const char* DASHED = deskkit::colors::DASHED;      // session lines
inline constexpr const char* SESSION_DASH = "#4a4a66";              // the flow pane's session lines
inline constexpr const char* VOL_BAR = "#444";                      // volume bars before their tones
inline constexpr const char* DATA_TAG = "#c79bff";                  // INTERNAL DATA
inline constexpr const char* TF_TAG = "#22d3ee";                    // the display timeframe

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
inline constexpr const char* BOX_BG = "#06060e";                      // crosshair box, reference labels
inline constexpr const char* HOVER_BG = deskkit::colors::OVERLAY_BG;  // the ladder's hover readout
inline constexpr const char* SPOT_LABEL_BG = "#060e16";               // labels of the cyan lines (spot, expected move)
inline constexpr const char* MAGNET_LABEL_BG = "#0a1016";             // the magnet line's label
inline constexpr const char* FLIP_LABEL_BG = "#140e04";               // the ladder's flip label
inline constexpr const char* HVL_LABEL_BG = "#120612";                // the ladder's HVL label
inline constexpr const char* ZONE = "#ffaa3c";                        // reaction and reversion zones
inline constexpr const char* VANNA_POS = "#78c8ff";                   // the ladder's positive vanna bars
inline constexpr const char* VANNA_NEG = "#ff8c5a";                   // the ladder's negative vanna bars
inline constexpr const char* RIBBON_POS = "#3de98a";                  // the positive-gamma ribbon

// Banners and the guide.
inline constexpr const char* APLUS_BG = "#1a160a";
inline constexpr const char* APLUS_EDGE = "#4d431a";
inline constexpr const char* VANNA_BG = "#0a1618";
inline constexpr const char* VANNA_EDGE = "#1a4d52";
inline constexpr const char* GUIDE_EDGE = deskkit::colors::GUIDE_EDGE;
inline constexpr const char* CLOSE_BG = "#1a1220";
inline constexpr const char* CLOSE_EDGE = "#5a2a3a";
inline constexpr const char* CLOSE_HOVER = "#2a1a2c";

}  // namespace gex_glowmap::palette
