#pragma once
// The file-change cache for JSON files other programs write: the parsed object is kept
// with the file's modification time added under "_mt" and parsed again only when that time
// changes.
#include <filesystem>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_open.h"
#include "common/json.h"

namespace common {

// A row's words for a file it could not use: empty when the file is missing (the row's own waiting
// form), a file over its cap in the refusal's words, else "unreadable: <file> (<reason>)".
std::string unreadable_text(const std::filesystem::path& path, const std::exception& e);
std::string unreadable_text(const std::filesystem::path& path, std::string_view reason);

// Loads `path` into `slot` by the cache rule: a non-empty object in the slot whose "_mt" equals
// the file's modification time is kept without opening the file; otherwise the file is parsed
// and, when it holds an object, stored with "_mt" set. Throws on any failure (no file, bad text,
// not an object, a file over JSON_FILE_CAP: common::FileTooLarge), leaving the slot unchanged.
void load_json_cached(const std::filesystem::path& path, std::shared_ptr<const common::JsonDocument>& slot);

}  // namespace common
