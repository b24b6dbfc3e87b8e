#pragma once
// The liquidity-heat history and its file, liq_hist.pkl: one codec and one saver serve the
// periodic save, the save at close and the restore at start.
//
// The file is our own plain layout, little-endian: "TLQH", a u32 version (1), a u32 snapshot
// count, then per snapshot an f64 time, a u32 level count n, n f64 prices and n f64 sizes. Nothing
// in it is executed; every length is checked against the file before anything is allocated.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/data_files.h"

namespace gex_glowmap::book {

inline constexpr std::size_t LIQ_HIST_CAP = 3600;     // snapshots kept: at least three hours
inline constexpr double LIQ_RESTORE_WINDOW_S = 10800.0;  // older snapshots are not restored
inline constexpr double LIQ_GAP_S = 8.0;
inline constexpr double LIQ_GAP_GROWTH = 1.15;
inline constexpr const char* LIQ_HIST_FILE = data_files::LIQ_HIST_PKL;
// Levels in one snapshot: both book sides at their caps. A record declaring more is damage.
inline constexpr std::size_t LIQ_MAX_LEVELS = 20'000;
// A snapshot stamped further ahead of the clock than this is from a wrong clock, not the past.
inline constexpr double LIQ_FUTURE_S = 60.0;

// One book capture: wall-clock epoch seconds, and the captured levels as parallel prices and
// sizes. Never changed once made, so histories and their copies share it.
struct LiquiditySnapshot {
    double t = 0.0;
    std::vector<double> prices;
    std::vector<double> sizes;
    bool operator==(const LiquiditySnapshot&) const = default;
};
using SnapshotPtr = std::shared_ptr<const LiquiditySnapshot>;
using BookSnapshot = LiquiditySnapshot;  // the earlier name of the same record

SnapshotPtr make_snapshot(double t, std::vector<double> prices, std::vector<double> sizes);

// Oldest first; appending to a full history drops its oldest snapshot. Never holds null.
class LiqHistory {
public:
    void push(SnapshotPtr s);  // a null snapshot is ignored
    void push(LiquiditySnapshot s) { push(std::make_shared<const LiquiditySnapshot>(std::move(s))); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const LiquiditySnapshot& operator[](std::size_t i) const { return *items_[i]; }
    const LiquiditySnapshot& back() const { return *items_.back(); }
    const SnapshotPtr& ptr(std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }  // over SnapshotPtr
    auto end() const { return items_.end(); }
    // A shallow copy, oldest first, for a save on another thread: the snapshots are shared.
    std::vector<SnapshotPtr> copy() const { return {items_.begin(), items_.end()}; }

private:
    std::deque<SnapshotPtr> items_;
};

// The file's bytes. A snapshot with a time that is not finite is left out: it could never be
// restored, and would end the restore of every snapshot after it.
// Null entries are skipped too.
std::string encode_liq_hist(std::span<const SnapshotPtr> history);

// Every snapshot of the bytes, in file order, up to the first whose time is not finite (the
// ones before it stay). Bytes that are not a whole, consistent file (empty, truncated, a wrong
// tag or version, a length beyond the file, trailing bytes) give an empty list.
std::vector<SnapshotPtr> decode_liq_hist(std::string_view bytes);

// The restore at start: the snapshots of the file in dir younger than three hours at now
// (exactly three hours is kept), without a snapshot that follows a gap of more than 8 s and holds
// more than 1.15 times the levels of the next saved one, the newest LIQ_HIST_CAP of them. A
// missing or unreadable file gives an empty history, silently. The file's header and every
// declared length are checked against its size before anything is read or allocated, and only
// the newest records are read.
LiqHistory restore_liq_hist(const std::filesystem::path& dir, double now);
// The newest `keep` snapshots of a liq_hist.pkl file, read by the layout check above: empty for
// a file that is not whole and consistent (as decode_liq_hist), or that declares more than
// LIQ_MAX_LEVELS levels in a snapshot. Stops at the first time that is not finite.
std::vector<SnapshotPtr> read_liq_file(const std::filesystem::path& file, std::size_t keep);
// True for a snapshot a restore may use: finite prices, finite sizes of at least 0, and a time
// no more than LIQ_FUTURE_S ahead of now.
bool usable_snapshot(const LiquiditySnapshot& s, double now);
// The same rules over decoded snapshots (unusable ones are dropped first).
LiqHistory restore_from(std::span<const SnapshotPtr> saved, double now);

// Writes histories to dir/liq_hist.pkl through a temporary file and a rename, so a kill or a
// full disk never leaves the only copy cut off. Saves are numbered as they are asked for; an
// older save that finishes after a newer one never replaces it. At most one background save
// runs at a time. Copies share one state, so a background save outlives the window safely.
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
    // The save at close, on the calling thread; false (silently) when nothing was written: an
    // empty history, or any failure.
    bool save_now(std::span<const SnapshotPtr> history);
    // True while a background save runs.
    bool busy() const;

    const std::filesystem::path& path() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace gex_glowmap::book
