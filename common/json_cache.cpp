/*
 * Keeps a parsed JSON file in the caller's slot until its modification time changes, and words
 * read failures for display. load_json_cached throws its failures; the exception overload of
 * unreadable_text can turn them into a line, leaving general reasons to the other overload.
 */
#include "common/json_cache.h"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include "common/format.h"

namespace common {

std::string unreadable_text(const std::filesystem::path& path, std::string_view reason) {
    // The reason names the file already in the row's words: the full path is dropped from it.
    std::string r(reason);
    const std::string full = path.string();
    if (r.starts_with(full + ": "))
        r.erase(0, full.size() + 2);
    else if (r.starts_with(full + " is "))  // "<path> is not a regular file"
        r.erase(0, full.size() + 4);
    else if (r.ends_with(" " + full))  // "cannot read <path>"
        r.erase(r.size() - full.size() - 1);
    // For /d/a.json the reason "/d/a.json: not an object" ends as "unreadable: a.json (not an
    // object)".
    return "unreadable: " + path.filename().string() + " (" + truncate_code_points(r, 200) + ")";
}

std::string unreadable_text(const std::filesystem::path& path, const std::exception& e) {
    if (dynamic_cast<const FileMissing*>(&e) != nullptr) return {};
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        if (fe->code() == std::errc::no_such_file_or_directory || fe->code() == std::errc::not_a_directory) return {};
    }
    // This message already names the file, so it gets no "unreadable" wrapping.
    if (dynamic_cast<const FileTooLarge*>(&e) != nullptr) return e.what();
    return unreadable_text(path, std::string_view(e.what()));
}

void load_json_cached(const std::filesystem::path& path, std::shared_ptr<const common::JsonDocument>& slot) {
    // Taken before the read: if the file changes in between, the older time is stored and the next
    // call parses again.
    const double mt = file_mtime(path);
    if (slot && slot->IsObject() && slot->MemberCount() > 0) {
        const common::JsonValue* have = common::member(*slot, "_mt");
        if (have && have->IsNumber() && have->GetDouble() == mt) return;
    }
    auto doc = std::make_shared<common::JsonDocument>(common::read_json_file(path, JSON_FILE_CAP));
    if (!doc->IsObject()) throw common::JsonError(path.string() + ": not an object");
    // Replaces a "_mt" the file itself may hold.
    common::set_member(*doc, "_mt", common::JsonValue(mt), doc->GetAllocator());
    // Assigned last, so a throw above leaves the old document in place.
    slot = std::move(doc);
}

}  // namespace common
