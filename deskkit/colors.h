#pragma once
// The colours both desks share, those of deskkit's own style sheets and labels, and those the
// simulator's label and the feed chips write into their rich text, each written once. No Qt here,
// so the Qt-free modules under the desks can name them too; each desk's palette gives them their
// roles. Texts "#rrggbb", lower case.
namespace deskkit::colors {

inline constexpr const char* BG = "#07070c";        // window and chart background
inline constexpr const char* FG = "#cfcfe0";        // default foreground
inline constexpr const char* GRN = "#3ce98a";       // up, good, buyers
inline constexpr const char* RED = "#ff6b6b";       // desk 1's down
inline constexpr const char* ALARM = "#ff5d5d";     // desk 2's bad, desk 1's blackouts, a bad chip
inline constexpr const char* AMB = "#ffb43d";       // desk 1's caution, a warning chip
inline constexpr const char* YEL = "#ffe14d";       // desk 2's warning, desk 1's sweeps
inline constexpr const char* CYN = "#39d0ff";       // the accent
inline constexpr const char* GRY = "#5a5a72";       // asleep, no read
inline constexpr const char* GOLD = "#ffd24a";
inline constexpr const char* SKY = "#9fd8ff";

inline constexpr const char* TEXT_FG = "#e8e8f4";   // label and tooltip text
inline constexpr const char* READ_FG = "#d8d8e8";   // the read lines
inline constexpr const char* TITLE = "#9a9ab0";     // dock captions, row titles
inline constexpr const char* DIM = "#7a7a92";       // hint words, the SIM label's quiet parts
inline constexpr const char* HINT = "#6b6b84";      // key hints, a chip that is off
inline constexpr const char* TRACK = "#3a3a4d";     // zero lines, a meter's empty cells
inline constexpr const char* DASHED = "#3a3a52";
inline constexpr const char* EDGE = "#1c1c2a";      // strip and read line borders
inline constexpr const char* GUIDE_EDGE = "#2a5a72";
inline constexpr const char* STRIP_BG = "#0d0d16";
inline constexpr const char* PANEL_BG = "#0a0a12";  // docks and read lines
inline constexpr const char* OVERLAY_BG = "#0a0a14";  // the guide, hover readouts
inline constexpr const char* BAR_BG = "#11111a";    // dock title bars
inline constexpr const char* TOOLTIP_BG = "#14141f";

}  // namespace deskkit::colors
