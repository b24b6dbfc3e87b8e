#pragma once
// The data directory's file names: the only contract between the two desks and their outside
// jobs, named once. Each is joined to the market's data directory.
#include <cstddef>
#include <string>
#include <string_view>

namespace data_files {

// A GEX_SIM tag goes into file names: letters, digits, "_" and "-" only ("" is untagged); its
// length is checked apart (FILE_TAG_MAX).
inline bool file_tag_ok(std::string_view tag) {
    for (const char c : tag)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// The longest tag: the longest name it goes into (a lock, a state file's temporary or set-aside
// copy) stays far inside a file name's 255 bytes and a Windows object name's length.
inline constexpr std::size_t FILE_TAG_MAX = 64;

// The name a desk of GEX_SIM tag `tag` gives a file of its own: "bot_status.json" with tag "b"
// is "bot_status_b.json"; untagged, the name as it is.
inline std::string tagged(std::string_view name, std::string_view tag) {
    if (tag.empty()) return std::string(name);
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return std::string(stem) + "_" + std::string(tag) + std::string(ext);
}

// Desk 1
inline constexpr const char* GEX_LAB_DB = "gex_lab.db";
// Rows a close could not write to the lab database, written first at the next start.
inline constexpr const char* GEX_LAB_PENDING_JSON = "gex_lab.db.pending.json";
inline constexpr const char* LEVEL_STATS_JSON = "level_stats.json";
inline constexpr const char* MAGNET_STATS_JSON = "magnet_stats.json";
inline constexpr const char* PLAYBOOK_JSON = "playbook.json";
inline constexpr const char* MAGNET_LOG_CSV = "magnet_log.csv";
inline constexpr const char* MAGNET_ERR_TXT = "magnet_err.txt";
inline constexpr const char* EM_STATE_JSON = "em_state.json";
inline constexpr const char* LIQ_HIST_PKL = "liq_hist.pkl";
inline constexpr const char* SIM_STATE_JSON = "tarsel_sim_state.json";
inline constexpr const char* SIM_TRADES_CSV = "tarsel_sim_trades.csv";
inline constexpr const char* SIM_LOG = "tarsel_sim.log";
inline constexpr const char* SWEEP_SHADOW_CSV = "sweep_v2_shadow.csv";
inline constexpr const char* DESK1_EVENTS_LOG = "tarsel_events.log";
inline constexpr const char* OI_HISTORY_CSV = "oi_history.csv";
inline constexpr const char* BOT_STATUS_JSON = "bot_status.json";

// Desk 2
inline constexpr const char* TARSEL2_LAB_DB = "tarsel2_lab.db";
// Rows a close could not write to the ledger, written first at the next start.
inline constexpr const char* TARSEL2_LAB_PENDING_JSON = "tarsel2_lab.db.pending.json";
inline constexpr const char* TARSEL2_STATUS_JSON = "tarsel2_status.json";
inline constexpr const char* TARSEL2_STATUS_NOLOG_JSON = "tarsel2_status.nolog.json";
inline constexpr const char* TARSEL2_EVENTS_LOG = "tarsel2_events.log";
inline constexpr const char* FLOW_DESK_STATS_JSON = "flow_desk_stats.json";
inline constexpr const char* T2_ENGINES_JSON = "t2_engines.json";
inline constexpr const char* VPIN_STATE_JSON = "vpin_state.json";
inline constexpr const char* LETF_AUM_JSON = "letf_aum.json";
inline constexpr const char* DAILY_CACHE_CSV = "nq_daily_cache.csv";

}  // namespace data_files
