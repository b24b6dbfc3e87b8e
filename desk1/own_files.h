#pragma once
// The data-directory files desk 1 replaces whole, and the clean-up of the temporaries a killed
// run left beside them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace gex_glowmap {

// The opening-volatility record is a few numbers: a larger em_state.json is damaged and set
// aside unread.
inline constexpr std::uintmax_t EM_STATE_CAP = 1u << 20;

// The files desk 1 writes through a temporary.
std::span<const std::string_view> own_files();

// Removes the stale temporaries of own_files() in dir (older than a minute at now), and of the
// heartbeat and simulator state a desk of GEX_SIM tag `tag` keeps under its tag; how many.
std::size_t remove_own_temporaries(const std::filesystem::path& dir, double now, const std::string& tag = {});

// "" when a file can be made in dir; else one line naming dir, the cause and what desk 1 then
// does not keep.
std::string unwritable_dir(const std::filesystem::path& dir);

}  // namespace gex_glowmap
