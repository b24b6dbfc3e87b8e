#include "common/json_cache.h"

#include <chrono>
#include <stdexcept>

namespace common {

void load_json_cached(const std::filesystem::path& path, std::shared_ptr<const common::JsonDocument>& slot) {
    const double mt = file_mtime(path);
    if (slot && slot->IsObject() && slot->MemberCount() > 0) {
        const common::JsonValue* have = common::member(*slot, "_mt");
        if (have && have->IsNumber() && have->GetDouble() == mt) return;
    }
    auto doc = std::make_shared<common::JsonDocument>(common::read_json_file(path, JSON_FILE_CAP));
    if (!doc->IsObject()) throw common::JsonError("not an object: " + path.string());
    common::set_member(*doc, "_mt", common::JsonValue(mt), doc->GetAllocator());
    slot = std::move(doc);
}

}  // namespace common
