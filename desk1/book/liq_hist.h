#pragma once
// The liquidity-heat history and its file, liq_hist.pkl: one codec (liq_pack.h), one file layout
// (liq_file.h) and one saver serve the periodic save, the save at close and the restore at start.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desk1/book/liq_file.h"
#include "desk1/book/liq_pack.h"
#include "registry/data_files.h"

namespace gex_glowmap::book {

inline constexpr std::size_t LIQ_HIST_CAP = 3600;     // snapshots kept: at least three hours
inline constexpr double LIQ_RESTORE_WINDOW_S = 10800.0;  // older snapshots are not restored
inline constexpr double LIQ_GAP_S = 8.0;
inline constexpr double LIQ_GAP_GROWTH = 1.15;
inline constexpr const char* LIQ_HIST_FILE = data_files::LIQ_HIST_PKL;

// Oldest first; appending to a full history drops its oldest snapshot. Never holds null. Captures
// are packed on the history's grid.
class LiqHistory {
public:
    LiqHistory() = default;
    explicit LiqHistory(int grid) : grid_(grid) {}
    void push(SnapshotPtr s);  // a null snapshot is ignored
    void push(const LiquiditySnapshot& s) { push(pack_snapshot(s, grid_)); }
    int grid() const { return grid_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const PackedSnapshot& operator[](std::size_t i) const { return *items_[i]; }
    const PackedSnapshot& back() const { return *items_.back(); }
    const SnapshotPtr& ptr(std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }  // over SnapshotPtr
    auto end() const { return items_.end(); }
    // A shallow copy, oldest first, for a save on another thread: the snapshots are shared.
    std::vector<SnapshotPtr> copy() const { return {items_.begin(), items_.end()}; }

    // What the snapshots keep, their shared records included.
    std::size_t bytes() const;

private:
    int grid_ = LIQ_GRID_QUARTER;
    std::deque<SnapshotPtr> items_;
};

// The restore at start: the snapshots of the file in dir younger than three hours at now
// (exactly three hours is kept), without a snapshot that follows a gap of more than 8 s and holds
// more than 1.15 times the levels of the next saved one, the newest LIQ_HIST_CAP of them, in a
// history on grid. A missing or unreadable file gives an empty history, silently. The file's
// header and every declared length are checked against its size before anything is read or
// allocated.
LiqHistory restore_liq_hist(const std::filesystem::path& dir, double now, int grid = LIQ_GRID_QUARTER);
// The newest `keep` snapshots of a liq_hist.pkl file, read as decode_liq_hist reads its bytes
// (a frame that declares more than LIQ_MAX_LEVELS levels is left out); empty for a file of more
// than LIQ_MAX_RECORDS records.
std::vector<SnapshotPtr> read_liq_file(const std::filesystem::path& file, std::size_t keep,
                                       int grid = LIQ_GRID_QUARTER);
// The same rules over decoded snapshots (unusable ones are dropped first).
LiqHistory restore_from(std::span<const SnapshotPtr> saved, double now, int grid = LIQ_GRID_QUARTER);

// No save holds more than the history; a hundred times that is no file of ours.
inline constexpr std::size_t LIQ_MAX_RECORDS = 100 * LIQ_HIST_CAP;
// Records a file may hold beyond the history before a save rewrites it without the oldest.
inline constexpr std::size_t LIQ_FILE_SLACK = LIQ_HIST_CAP / 3;

// Writes histories to dir/liq_hist.pkl. A save appends the snapshots after the newest one the
// file holds; the first save, one after a failed write, one whose history no longer holds the
// file's newest snapshot, and one that would leave more than LIQ_FILE_SLACK records beyond the
// history in the file rewrite it whole, record by record, through a temporary file and a rename.
// So a kill or a full disk never cuts off more than the appended frames. Saves are numbered as
// they are asked for; an older save that finishes after a newer one never writes. At most one
// background save runs at a time. Copies share one state, so a background save outlives the
// window safely.
class LiqSaver {
public:
    // started: called first on every background save's thread (tests hold a save there). tell: the
    // line of a first failed write (a directory in the way, a full disk), once until one succeeds;
    // called on the saving thread.
    explicit LiqSaver(std::filesystem::path dir, std::function<void()> started = {},
                      std::function<void(const std::string&)> tell = {});

    // The periodic save on a short background thread; false when one is still running (this
    // one is dropped) or the history is empty.
    bool save_async(std::vector<SnapshotPtr> history);
    // The save at close, on the calling thread; false (silently) for an empty history or any
    // failure; true too when the file already held every snapshot.
    bool save_now(std::span<const SnapshotPtr> history);
    // True while a background save runs.
    bool busy() const;
    // Saves that rewrote the file whole, and records appended, since the saver was made.
    std::size_t rewrites() const;
    std::size_t appended() const;

    const std::filesystem::path& path() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace gex_glowmap::book
