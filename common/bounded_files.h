#pragma once
// Reading files other programs (or a killed run) leave behind, with bounds: the tail of a
// ledger instead of all of it, and the removal of a writer's own stale temporaries.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace common {

// The last max_bytes of a file, starting at a line: when the file is larger, the bytes before
// the first line feed of the tail (a cut line) are dropped. Throws std::runtime_error when the
// file cannot be read.
std::string read_tail(const std::filesystem::path& path, std::size_t max_bytes);

// True for "<name>.tmp" and for atomic_write's "<name>.<hex>.<hex>.tmp" temporaries of name.
bool is_temporary_of(std::string_view file, std::string_view name);

// Removes, in dir, the temporaries of the given file names whose modification time is at least
// min_age_s before now (so a write under way in another process is left alone). Returns how
// many were removed; a temporary that cannot be removed is left.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names,
                                     double now, double min_age_s = 60.0);

}  // namespace common
