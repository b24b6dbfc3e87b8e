#pragma once
// Reading files other programs leave behind, with bounds: the tail of a ledger instead of all
// of it.
#include <cstddef>
#include <filesystem>
#include <string>

namespace common {

// The last max_bytes of a file, starting at a line: when the file is larger, the bytes before
// the first line feed of the tail (a cut line) are dropped. Throws as common::open_for_read, or
// std::runtime_error when the file cannot be read.
std::string read_tail(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace common
