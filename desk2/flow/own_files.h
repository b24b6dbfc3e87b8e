#pragma once
// The data-directory files desk 2 replaces whole, and the clean-up of the temporaries a killed
// run left beside them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarsel2 {

// Caps on desk 2's own state files, far above what a save writes (tens of kilobytes): a larger
// file is damaged and set aside unread.
inline constexpr std::uintmax_t ENGINE_STATE_CAP = 4u << 20;  // t2_engines.json
inline constexpr std::uintmax_t VPIN_STATE_CAP = 4u << 20;    // vpin_state.json

// The files desk 2 writes through a temporary.
std::span<const std::string_view> own_files();

// Removes the stale temporaries of own_files() in dir (older than a minute at now); how many.
std::size_t remove_own_temporaries(const std::filesystem::path& dir, double now);

}  // namespace tarsel2
