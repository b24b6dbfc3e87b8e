/*
 * Lists the file names the desk writes and clears stale temporaries for just those names in a
 * given directory.
 */
#include "desk2/flow/own_files.h"

#include <array>

#include "common/atomic_file.h"
#include "registry/data_files.h"

namespace tarsel2 {

// The array is static, so the returned span stays valid after the call.
std::span<const std::string_view> own_files() {
    static constexpr std::array<std::string_view, 6> files = {
        data_files::T2_ENGINES_JSON,           data_files::VPIN_STATE_JSON, data_files::TARSEL2_STATUS_JSON,
        data_files::TARSEL2_STATUS_NOLOG_JSON, data_files::DAILY_CACHE_CSV, data_files::TARSEL2_LAB_PENDING_JSON};
    return files;
}

std::size_t remove_own_temporaries(const std::filesystem::path& dir, double now) {
    return common::remove_stale_temporaries(dir, own_files(), now);
}

}  // namespace tarsel2
