#pragma once
// The data-directory files desk 2 replaces whole, and the clean-up of the temporaries a killed
// run left beside them.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarsel2 {

// The files desk 2 writes through a temporary.
std::span<const std::string_view> own_files();

// Removes the stale temporaries of own_files() in dir (older than a minute at now); how many.
std::size_t remove_own_temporaries(const std::filesystem::path& dir, double now);

}  // namespace tarsel2
