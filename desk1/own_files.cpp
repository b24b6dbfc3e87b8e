/*
 * Names the files this desk replaces whole, clears temporaries left beside them and tests whether
 * the data directory takes a write. The clean-up hands the fixed list to the shared remover, then,
 * for a tagged desk, the two tagged names as well.
 */
#include "desk1/own_files.h"

#include <array>
#include <exception>
#include <system_error>

#include "common/atomic_file.h"
#include "registry/data_files.h"

namespace gex_glowmap {

std::span<const std::string_view> own_files() {
    static constexpr std::array<std::string_view, 6> files = {
        data_files::LIQ_HIST_PKL,   data_files::EM_STATE_JSON,   data_files::SIM_STATE_JSON,
        data_files::OI_HISTORY_CSV, data_files::BOT_STATUS_JSON, data_files::GEX_LAB_PENDING_JSON};
    return files;
}

std::size_t remove_own_temporaries(const std::filesystem::path& dir, double now, const std::string& tag) {
    std::size_t n = common::remove_stale_temporaries(dir, own_files(), now);
    if (tag.empty()) return n;
    const std::string names[] = {data_files::tagged(data_files::BOT_STATUS_JSON, tag),
                                 data_files::tagged(data_files::SIM_STATE_JSON, tag)};
    // The views borrow from names, which must stay alive through the call below.
    const std::string_view views[] = {names[0], names[1]};
    return n + common::remove_stale_temporaries(dir, views, now);
}

std::string unwritable_dir(const std::filesystem::path& dir) {
    // A file made and removed the way the desk's own saves make theirs.
    const std::filesystem::path probe = dir / ".gex_glowmap_write_probe";
    try {
        common::atomic_write(probe, "");
        // The error code keeps a failed removal from throwing: the write has already succeeded, so
        // the directory still counts as writable.
        std::error_code ec;
        std::filesystem::remove(probe, ec);
        return {};
    } catch (const std::exception& e) {
        return "the data directory " + dir.string() + " cannot be written (" + e.what() +
               ") \xE2\x80\x94 heat history, simulator state and events log are not kept";
    }
}

}  // namespace gex_glowmap
