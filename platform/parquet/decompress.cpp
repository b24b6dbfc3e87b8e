#include "platform/parquet/decompress.h"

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
    if (in_size > std::numeric_limits<uInt>::max() || size > std::numeric_limits<uInt>::max())
        throw ParquetError("gzip page too large");
    z_stream z{};
    // 15 + 32: accept a gzip or a zlib header.
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw ParquetError("gzip: cannot initialise");
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(size);
    int rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size) throw ParquetError("gzip page is corrupt or of the wrong size");
}

}  // namespace

bool codec_supported(std::int32_t codec) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Uncompressed:
        case Codec::Snappy:
        case Codec::Gzip:
        case Codec::Zstd: return true;
    }
    return false;
}

std::size_t max_expansion(std::int32_t codec, std::size_t in_size) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Uncompressed: return in_size;
        case Codec::Snappy:
            // A three-byte copy yields at most 64 bytes.
            return in_size * 22 + 64;
        case Codec::Gzip:
            // Deflate's best ratio is a little over 1032:1.
            return in_size * 1040 + 1024;
        case Codec::Zstd:
            // No useful bound from the codec; the caller's budget decides.
            return std::numeric_limits<std::size_t>::max();
    }
    return 0;
}

void decompress(std::int32_t codec, const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t size) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Uncompressed:
            if (in_size != size) throw ParquetError("uncompressed page of the wrong size");
            if (size) std::memcpy(out, in, size);
            return;
        case Codec::Snappy: {
            const char* src = reinterpret_cast<const char*>(in);
            std::size_t n = 0;
            if (!snappy::GetUncompressedLength(src, in_size, &n) || n != size)
                throw ParquetError("snappy page is corrupt or of the wrong size");
            if (!snappy::RawUncompress(src, in_size, reinterpret_cast<char*>(out)))
                throw ParquetError("snappy page is corrupt");
            return;
        }
        case Codec::Gzip: inflate_gzip(in, in_size, out, size); return;
        case Codec::Zstd: {
            const std::size_t n = ZSTD_decompress(out, size, in, in_size);
            if (ZSTD_isError(n)) throw ParquetError(std::string("zstd page is corrupt: ") + ZSTD_getErrorName(n));
            if (n != size) throw ParquetError("zstd page of the wrong size");
            return;
        }
    }
    throw ParquetError("unsupported compression codec " + std::to_string(codec));
}

}  // namespace tarsel_parquet::detail
