#pragma once
// A book capture held packed: prices as tick counts from one base on the market's grid, sizes as
// whole numbers, each column in the narrowest width that reads back bit for bit, and full doubles
// for a column that needs them. A column of width LIQ_VARINT is LEB128 varints: zigzag steps in
// ticks from the price before, the first from base, or whole sizes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gex_glowmap::book {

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

// True for a snapshot a restore may use: finite prices, finite sizes of at least 0, and a time
// no more than LIQ_FUTURE_S ahead of now.
bool usable_snapshot(const PackedSnapshot& s, double now);

// For a reader of stored snapshots. True when the fixed fields (levels, widths, grid, base)
// describe a snapshot whose columns may take data_len bytes; checked before the columns are read.
bool packed_head_ok(const PackedSnapshot& s, std::size_t data_len);
// True when the columns fill the data exactly and every tick count and size lies in its range.
bool packed_layout_ok(const PackedSnapshot& s);

}  // namespace gex_glowmap::book
