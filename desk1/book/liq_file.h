#pragma once
// The bytes of liq_hist.pkl, little-endian: "TLQH", a u32 version (2), a u32 0, then one frame per
// snapshot: a u32 body length, the body's u32 CRC-32 (zlib's) and the body (f64 time, u32 level
// count n, u8 price width, u8 size width, u16 grid, i64 base, the price column, the size column),
// each field as the packed snapshot holds it. Saves append frames, so a cut-off append loses only
// its own tail, and a damaged frame only itself. Nothing in it is executed; every length is
// checked against the file before anything is allocated. Files of version 1 (a u32 count, then
// per snapshot an f64 time, a u32 n, n f64 prices and n f64 sizes) are still read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desk1/book/liq_pack.h"

namespace gex_glowmap::book {

// The file's bytes. A snapshot with a time that is not finite is left out: it could never be
// restored, and would end the restore of every snapshot after it.
// Null entries are skipped too.
std::string encode_liq_hist(std::span<const SnapshotPtr> history);

// Every snapshot of the bytes, in file order. A frame whose checksum fails is passed over alone,
// and so is one whose length does not hold (beyond the bytes, out of range): the read goes on at
// the next frame whose length and checksum hold, within one longest frame; a whole frame of a
// layout that does not match or with a time that is not finite is left out. Bytes without a
// whole header, of a wrong tag or version give an empty list; so do version-1 bytes that are not
// a whole, consistent file. Version-1 records are packed on grid.
std::vector<SnapshotPtr> decode_liq_hist(std::string_view bytes, int grid = LIQ_GRID_QUARTER);

// The newest keep snapshots of the first size bytes of in, read as decode_liq_hist reads; empty
// for more than LIQ_MAX_RECORDS records.
std::vector<SnapshotPtr> read_liq_stream(std::istream& in, std::uintmax_t size, std::size_t keep, int grid);

// The file's header, then its frames, for a writer that streams them.
inline constexpr std::size_t LIQ_FILE_HEADER = 12;
// A snapshot the file can hold: there, with a finite time.
bool liq_writable(const SnapshotPtr& p);
// False on a short write.
bool write_liq_header(std::FILE* f);
// The frames of the writable snapshots of history; false on a short write.
bool write_liq_frames(std::FILE* f, std::span<const SnapshotPtr> history);
// The bytes those frames take.
std::uintmax_t liq_frames_size(std::span<const SnapshotPtr> history);

// The CRC-32 of a snapshot's body, as its frame stores it.
std::uint32_t liq_body_crc(const PackedSnapshot& s);

}  // namespace gex_glowmap::book
