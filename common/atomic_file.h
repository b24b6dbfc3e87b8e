#pragma once
#include <filesystem>
#include <string_view>

namespace common {

// Writes content to a uniquely named temporary file beside path (exclusive create), then
// renames it over path. On any failure the temporary is removed, the old file is left as it
// was, and std::runtime_error is thrown; a refused rename throws std::system_error carrying its
// error code.
void atomic_write(const std::filesystem::path& path, std::string_view content);

// Moves path aside to "<path><suffix>", or "<path><suffix>.1", ".2", ... when that name is
// taken, so nothing stored is overwritten. Returns the new name. Throws std::runtime_error.
std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix);

}  // namespace common
