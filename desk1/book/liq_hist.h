#pragma once
// The liquidity-heat history and its file, liq_hist.pkl: one codec and one saver serve the
// periodic save, the save at close and the restore at start.
//
// A snapshot is held packed: prices as tick counts from one base on the market's grid, sizes as
// whole numbers, each column in the narrowest width that reads back bit for bit, and full doubles
// for a column that needs them. The file holds the same bytes, little-endian: "TLQH", a u32
// version (2), a u32 0, then one frame per snapshot: a u32 body length, the body's u32 CRC-32 and
// the body (f64 time, u32 level count n, u8 price width, u8 size width, u16 grid, i64 base, the
// price column, the size column; a column of width 0x80 is LEB128 varints: zigzag steps in ticks
// from the price before, the first from base, or whole sizes). Saves append frames, so a cut-off append loses only its own tail. Nothing in
// it is executed; every length is checked against the file before anything is allocated. Files of
// version 1 (a u32 count, then per snapshot an f64 time, a u32 n, n f64 prices and n f64 sizes)
// are still read.
#include <cstddef>
#include <cstdint>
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

// Ticks per point of the quarter-point grid of NQ and ES.
inline constexpr int LIQ_GRID_QUARTER = 4;

// One book capture: wall-clock epoch seconds, and the captured levels as parallel prices and
// sizes.
struct LiquiditySnapshot {
    double t = 0.0;
    std::vector<double> prices;
    std::vector<double> sizes;
    bool operator==(const LiquiditySnapshot&) const = default;
};
using BookSnapshot = LiquiditySnapshot;  // the earlier name of the same record

LiquiditySnapshot make_snapshot(double t, std::vector<double> prices, std::vector<double> sizes);

// The whole ticks per point of a market's tick (4 for 0.25, 10 for 0.1); 0 when the tick is no
// whole fraction of a point, which packs every price at full width.
int liq_grid(double tick);

// The width of a column of varints: prices as steps in ticks, sizes as whole numbers.
inline constexpr std::uint8_t LIQ_VARINT = 0x80;

// A capture as the history keeps it. Never changed once made, so histories and their copies share
// it. A price reads back as (base + count) / grid; a price column of width 0 holds doubles.
struct PackedSnapshot {
    double t = 0.0;
    std::uint32_t n = 0;             // levels
    std::uint8_t price_width = 0;    // bytes per price: 1, 2 or 4 tick counts above base, LIQ_VARINT, 0 doubles
    std::uint8_t size_width = 0;     // bytes per size: 1, 2 or 4 whole numbers, LIQ_VARINT, 0 doubles
    std::uint16_t grid = 0;          // ticks per point
    std::int64_t base = 0;           // tick count of the lowest price
    std::uint32_t crc = 0;           // of the file record's body
    std::vector<unsigned char> data;  // n prices, then n sizes

    std::size_t levels() const { return n; }
    // The levels back, exactly as captured, into n prices and n sizes.
    void unpack(double* prices, double* sizes) const;
    LiquiditySnapshot unpack() const;
    // Heap and record bytes this snapshot keeps.
    std::size_t bytes() const;
};
using SnapshotPtr = std::shared_ptr<const PackedSnapshot>;

// Prices and sizes are parallel; a ragged capture keeps its common part.
SnapshotPtr pack_snapshot(double t, std::span<const double> prices, std::span<const double> sizes,
                          int grid = LIQ_GRID_QUARTER);
inline SnapshotPtr pack_snapshot(const LiquiditySnapshot& s, int grid = LIQ_GRID_QUARTER) {
    return pack_snapshot(s.t, s.prices, s.sizes, grid);
}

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

// The file's bytes. A snapshot with a time that is not finite is left out: it could never be
// restored, and would end the restore of every snapshot after it.
// Null entries are skipped too.
std::string encode_liq_hist(std::span<const SnapshotPtr> history);

// Every snapshot of the bytes, in file order, up to the first frame that does not hold together
// (a length beyond the bytes, a checksum or layout that does not match) or whose time is not
// finite: the ones before it stay. Bytes without a whole header, of a wrong tag or version give
// an empty list; so do version-1 bytes that are not a whole, consistent file. Version-1 records
// are packed on grid.
std::vector<SnapshotPtr> decode_liq_hist(std::string_view bytes, int grid = LIQ_GRID_QUARTER);

// The restore at start: the snapshots of the file in dir younger than three hours at now
// (exactly three hours is kept), without a snapshot that follows a gap of more than 8 s and holds
// more than 1.15 times the levels of the next saved one, the newest LIQ_HIST_CAP of them, in a
// history on grid. A missing or unreadable file gives an empty history, silently. The file's
// header and every declared length are checked against its size before anything is read or
// allocated.
LiqHistory restore_liq_hist(const std::filesystem::path& dir, double now, int grid = LIQ_GRID_QUARTER);
// The newest `keep` snapshots of a liq_hist.pkl file, read as decode_liq_hist reads its bytes:
// up to the first frame that does not hold together, or declares more than LIQ_MAX_LEVELS
// levels; empty for a file of more than LIQ_MAX_RECORDS records.
std::vector<SnapshotPtr> read_liq_file(const std::filesystem::path& file, std::size_t keep,
                                       int grid = LIQ_GRID_QUARTER);
// True for a snapshot a restore may use: finite prices, finite sizes of at least 0, and a time
// no more than LIQ_FUTURE_S ahead of now.
bool usable_snapshot(const PackedSnapshot& s, double now);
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
