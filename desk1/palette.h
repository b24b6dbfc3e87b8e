#pragma once
// Desk 1's colours, each named once; the window, the chart items and the panels use these.
namespace gex_glowmap::palette {

inline constexpr const char* GRN = "#3ce98a";  // pushes price up
inline constexpr const char* RED = "#ff6b6b";  // pushes price down
inline constexpr const char* AMB = "#ffb43d";  // caution
inline constexpr const char* GRY = "#5a5a72";  // asleep

}  // namespace gex_glowmap::palette
