/*
 * Expands one compressed Parquet page into the caller's buffer and insists that the result has
 * exactly the declared size. decompress switches on the codec number, passes the bytes to zlib,
 * Snappy, LZ4, Zstandard or Brotli, and turns each library's way of reporting failure into a
 * ParquetError. codec_supported and max_expansion switch on the same number, so a codec added to
 * one must be added to all three. Nothing is kept between calls.
 */
#include "platform/parquet/decompress.h"

#include <brotli/decode.h>
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/parquet/tarsel_parquet.h"

namespace tarsel_parquet::detail {

namespace {

void inflate_gzip(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t size) {
    // zlib counts its buffers in uInt, so a larger size would be cut short by the casts below.
    if (in_size > std::numeric_limits<uInt>::max() || size > std::numeric_limits<uInt>::max())
        throw ParquetError("gzip page too large");
    z_stream z{};
    // 15 + 32: accept a gzip or a zlib header.
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw ParquetError("gzip: cannot initialise");
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(size);
    // One call is enough because the whole input and output are at hand. With Z_FINISH, anything
    // but Z_STREAM_END means the stream is damaged, cut off or larger than the buffer.
    int rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    // Release zlib's state before the check, as the throw would otherwise leak it.
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size) throw ParquetError("gzip page is corrupt or of the wrong size");
}

// One bare LZ4 block of exactly `size` bytes.
bool lz4_block(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t size) {
    constexpr auto kMax = static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE);
    // The LZ4 call takes int sizes; this limit keeps both casts in range.
    if (in_size > kMax || size > kMax) return false;
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                      static_cast<int>(in_size), static_cast<int>(size));
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

// Widens each byte before shifting, since a first byte of 0x80 or more would overflow an int. The
// bytes 00 01 00 00 give 65536.
std::size_t load_be32(const std::uint8_t* p) {
    return static_cast<std::size_t>(p[0]) << 24 | static_cast<std::size_t>(p[1]) << 16 |
           static_cast<std::size_t>(p[2]) << 8 | static_cast<std::size_t>(p[3]);
}

// Hadoop's framing: blocks of (big-endian expanded length, big-endian block length, one LZ4 block),
// which must fill the page and its declared size exactly.
bool lz4_hadoop(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t size) {
    std::size_t pos = 0, produced = 0;
    while (in_size - pos >= 8) {
        const std::size_t expanded = load_be32(in + pos);
        const std::size_t block = load_be32(in + pos + 4);
        pos += 8;
        // Compared against what remains rather than added to pos or produced, so a huge length
        // cannot wrap around and pass.
        if (block > in_size - pos || expanded > size - produced) return false;
        if (!lz4_block(in + pos, block, out + produced, expanded)) return false;
        pos += block;
        produced += expanded;
    }
    // One to seven stray bytes at the end stop the loop but leave pos short of in_size, so they
    // are rejected here.
    return pos == in_size && produced == size;
}

}  // namespace

// Lzo and numbers outside the enum both leave the switch and give false.
bool codec_supported(std::int32_t codec) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Uncompressed:
        case Codec::Snappy:
        case Codec::Gzip:
        case Codec::Zstd:
        case Codec::Brotli:
        case Codec::Lz4:
        case Codec::Lz4Raw: return true;
        case Codec::Lzo: break;
    }
    return false;
}

// An unsupported codec gets 0, so any non-empty claimed size exceeds the bound. For 100 bytes of
// Snappy input the bound is 100 * 22 + 64 = 2264.
std::size_t max_expansion(std::int32_t codec, std::size_t in_size) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Uncompressed: return in_size;
        case Codec::Snappy:
            // A three-byte copy yields at most 64 bytes.
            return in_size * 22 + 64;
        case Codec::Gzip:
            // Deflate's best ratio is a little over 1032:1.
            return in_size * 1040 + 1024;
        case Codec::Lz4:
        case Codec::Lz4Raw:
            // Each further byte of a match length adds at most 255 bytes.
            return in_size * 255 + 64;
        case Codec::Zstd:
        case Codec::Brotli:
            // No useful bound from the codec; the caller's budget decides.
            return std::numeric_limits<std::size_t>::max();
        case Codec::Lzo: break;
    }
    return 0;
}

void decompress(std::int32_t codec, const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t size) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Uncompressed:
            if (in_size != size) throw ParquetError("uncompressed page of the wrong size");
            // memcpy must not be given a null pointer even for zero bytes, so an empty page skips
            // it.
            if (size) std::memcpy(out, in, size);
            return;
        case Codec::Snappy: {
            const char* src = reinterpret_cast<const char*>(in);
            std::size_t n = 0;
            // RawUncompress is told no output capacity. The length in the stream's preamble must
            // therefore match the buffer before anything is written.
            if (!snappy::GetUncompressedLength(src, in_size, &n) || n != size)
                throw ParquetError("snappy page is corrupt or of the wrong size");
            if (!snappy::RawUncompress(src, in_size, reinterpret_cast<char*>(out)))
                throw ParquetError("snappy page is corrupt");
            return;
        }
        case Codec::Gzip: inflate_gzip(in, in_size, out, size); return;
        case Codec::Zstd: {
            const std::size_t n = ZSTD_decompress(out, size, in, in_size);
            // The return value is either a byte count or an error code, so it has to be tested
            // before it is compared with size.
            if (ZSTD_isError(n)) throw ParquetError(std::string("zstd page is corrupt: ") + ZSTD_getErrorName(n));
            if (n != size) throw ParquetError("zstd page of the wrong size");
            return;
        }
        case Codec::Lz4Raw:
            if (!lz4_block(in, in_size, out, size)) throw ParquetError("lz4 page is corrupt or of the wrong size");
            return;
        // A failed Hadoop attempt may already have written some blocks; the second attempt starts
        // again at out and overwrites them.
        case Codec::Lz4:
            // Older writers stored a bare block under this codec; readers fall back to it.
            if (!lz4_hadoop(in, in_size, out, size) && !lz4_block(in, in_size, out, size))
                throw ParquetError("lz4 page is corrupt or of the wrong size");
            return;
        case Codec::Brotli: {
            // Goes in as the buffer's capacity and comes back as the number of bytes written,
            // which catches output that is too short.
            std::size_t n = size;
            if (BrotliDecoderDecompress(in_size, in, &n, out) != BROTLI_DECODER_RESULT_SUCCESS || n != size)
                throw ParquetError("brotli page is corrupt or of the wrong size");
            return;
        }
        case Codec::Lzo: break;
    }
    throw ParquetError("unsupported compression codec " + codec_name(codec));
}

}  // namespace tarsel_parquet::detail
