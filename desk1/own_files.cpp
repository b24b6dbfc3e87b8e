#include "desk1/own_files.h"

#include <array>

#include "common/atomic_file.h"
#include "registry/data_files.h"

namespace gex_glowmap {

std::span<const std::string_view> own_files() {
    static constexpr std::array<std::string_view, 5> files = {
        data_files::LIQ_HIST_PKL, data_files::EM_STATE_JSON, data_files::SIM_STATE_JSON,
        data_files::OI_HISTORY_CSV, data_files::BOT_STATUS_JSON};
    return files;
}

std::size_t remove_own_temporaries(const std::filesystem::path& dir, double now) {
    return common::remove_stale_temporaries(dir, own_files(), now);
}

}  // namespace gex_glowmap
