#pragma once
// Reaction zones: rejection prices chained into groups; every group of two or more becomes a
// padded band, the bands with the most rejections shaded first.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace gex_glowmap {

inline constexpr std::size_t REACTION_ZONES = 6;  // region items the window keeps
inline constexpr double REACTION_TOL_X = 1.5;     // of avg: the chaining distance
inline constexpr double REACTION_PAD_X = 0.4;     // of avg: the margin each side

struct ReactionBand {
    double lo = 0.0;
    double hi = 0.0;
    std::size_t count = 0;
};

// The bands to draw, most rejections first (equal counts by price), at most REACTION_ZONES;
// item i shows band i and the items beyond are hidden. nullopt in focus mode: nothing changes.
std::optional<std::vector<ReactionBand>> reaction_zones(std::span<const double> rprices, double avg,
                                                        bool focus_mode);

}  // namespace gex_glowmap
