/*
 * Turns the encoded bytes of a page into doubles or, for definition levels and dictionary indices,
 * into 32-bit integers. decode_plain is where stored types become doubles: the delta and
 * byte-stream-split decoders regather their values as little-endian PLAIN bytes in a small stack
 * batch and pass them through it, so sign and timestamp rules are the same for all three.
 * decode_hybrid stands apart and checks its values against a maximum. Malformed or short input
 * ends in a ParquetError, by which time part of the output may already be written.
 */
#include "platform/parquet/encodings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "platform/parquet/tarsel_parquet.h"

namespace tarsel_parquet::detail {

namespace {

// Copies through memcpy because a value in a page may sit at any address, while T may need
// alignment. PLAIN bytes are little-endian, so a big-endian machine reverses them.
template <typename T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        auto* b = reinterpret_cast<std::uint8_t*>(&v);
        for (std::size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
    }
    return v;
}

// Beyond 2^53 a count of nanoseconds loses digits as a double: split off the whole seconds first.
double epoch_seconds(std::int64_t v, std::int64_t per) {
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (v > -kExact && v < kExact) return static_cast<double>(v) / static_cast<double>(per);
    // Division truncates toward zero and the remainder keeps the sign of v, so the two parts also
    // add up for stamps before 1970. With per = 1000000000, 1700000000123456789 splits into
    // 1700000000 seconds and 123456789 / 1e9.
    return static_cast<double>(v / per) + static_cast<double>(v % per) / static_cast<double>(per);
}

// The Julian day number of 1970-01-01, subtracted from the day in an INT96 stamp.
constexpr std::int64_t kJulianUnixEpoch = 2440588;
constexpr std::int64_t kSecondsPerDay = 86400;

// Values regathered into PLAIN form pass through decode_plain in batches of this many.
constexpr std::size_t kBatch = 64;

// A forward reader over a byte range it does not own. uleb and zigzag check the end themselves;
// take does not, so its callers compare with left() first.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

    // Reads seven bits per byte, lowest group first, until a byte without the high bit. The bytes
    // AC 02 give 44 + (2 << 7) = 300. `what` names the part being read in the error text.
    std::uint64_t uleb(const char* what) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            if (p_ == end_) throw ParquetError(std::string("truncated ") + what);
            const std::uint8_t b = *p_++;
            // The tenth byte lands at bit 63, so only its lowest bit still fits in the result; a
            // continuation bit there is refused below.
            if (shift == 63 && (b & 0x7e)) throw ParquetError(std::string("oversized ") + what);
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
            if (shift == 63) throw ParquetError(std::string("oversized ") + what);
        }
    }
    // Maps 0, 1, 2, 3 to 0, -1, 1, -2. The result stays an unsigned bit pattern, so later sums
    // wrap instead of overflowing a signed type.
    std::uint64_t zigzag(const char* what) {
        const std::uint64_t u = uleb(what);
        return (u >> 1) ^ (~(u & 1) + 1);
    }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    const std::uint8_t* take(std::size_t n) {
        const std::uint8_t* q = p_;
        p_ += n;
        return q;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// `width` bits (0..64) starting `bit` bits into p, least significant first.
std::uint64_t bits_at(const std::uint8_t* p, std::uint64_t bit, unsigned width) {
    // A zero width means no bytes are stored, so p must not be read.
    if (width == 0) return 0;
    std::uint64_t v = 0;
    std::size_t byte = static_cast<std::size_t>(bit >> 3);
    unsigned off = static_cast<unsigned>(bit & 7);
    // The first byte gives 8 - off bits and later ones 8 each. For bit 3 and width 7, p[0] gives
    // five bits, p[1] is placed at bit 5, and the mask drops the surplus.
    for (unsigned got = 0; got < width; got += 8 - off, off = 0)
        v |= static_cast<std::uint64_t>(p[byte++] >> off) << got;
    return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
}

// Stores an integer as the PLAIN (little-endian) bytes of the column's type.
void store_le(std::uint64_t v, std::size_t width, std::uint8_t* out) {
    // With width 4 only the low 32 bits are kept, which is how INT32 delta sums wrap.
    for (std::size_t k = 0; k < width; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

// Zero marks a type that has no fixed-width decoding here; decode_plain turns it into an error
// before dividing by it.
std::size_t plain_width(PhysicalType type) {
    switch (type) {
        case PhysicalType::Int32:
        case PhysicalType::Float: return 4;
        case PhysicalType::Int64:
        case PhysicalType::Double: return 8;
        case PhysicalType::Int96: return 12;
        default: return 0;
    }
}

void decode_plain(const ValueForm& form, const std::uint8_t* data, std::size_t size, std::size_t count, double* out) {
    const std::size_t w = plain_width(form.type);
    if (w == 0) throw ParquetError("unsupported value type");
    // Dividing size avoids the overflow that count * w could have.
    if (count > size / w) throw ParquetError("page holds fewer values than it declares");
    switch (form.type) {
        case PhysicalType::Int32:
            for (std::size_t i = 0; i < count; ++i) {
                const auto v = load<std::int32_t>(data + 4 * i);
                // The same 32 bits read either way: FFFFFFFF is 4294967295 when unsigned and -1
                // otherwise.
                out[i] = form.is_unsigned ? static_cast<double>(static_cast<std::uint32_t>(v)) : static_cast<double>(v);
            }
            break;
        case PhysicalType::Int64:
            // A timestamp takes this branch whatever is_unsigned says. Plain integers beyond 2^53
            // are rounded to the nearest double.
            if (form.is_timestamp) {
                // Ticks per second; a unit that is neither Millis nor Micros counts as
                // nanoseconds.
                const std::int64_t per = form.unit == TimeUnit::Millis   ? 1000
                                         : form.unit == TimeUnit::Micros ? 1000000
                                                                         : 1000000000;
                for (std::size_t i = 0; i < count; ++i) out[i] = epoch_seconds(load<std::int64_t>(data + 8 * i), per);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    const auto v = load<std::int64_t>(data + 8 * i);
                    out[i] =
                        form.is_unsigned ? static_cast<double>(static_cast<std::uint64_t>(v)) : static_cast<double>(v);
                }
            }
            break;
        case PhysicalType::Float:
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(load<float>(data + 4 * i));
            break;
        case PhysicalType::Double:
            for (std::size_t i = 0; i < count; ++i) out[i] = load<double>(data + 8 * i);
            break;
        case PhysicalType::Int96:
            // Legacy stamp: nanoseconds of the day, then the Julian day number.
            for (std::size_t i = 0; i < count; ++i) {
                const auto nanos = load<std::int64_t>(data + 12 * i);
                const auto day = static_cast<std::int64_t>(load<std::int32_t>(data + 12 * i + 8));
                // Day 2440589 with 500000000 nanoseconds gives 86400 + 0.5 seconds.
                out[i] =
                    static_cast<double>((day - kJulianUnixEpoch) * kSecondsPerDay) + epoch_seconds(nanos, 1000000000);
            }
            break;
        default: throw ParquetError("unsupported value type");
    }
}

// Rebuilds each value as the previous one plus the block's minimum delta plus a packed,
// non-negative remainder. From a first value of 7, a minimum of -2 and remainders 0 and 5 give 7,
// 5, 8. Values go out through emit, which batches them for decode_plain.
void decode_delta_binary_packed(const ValueForm& form, const std::uint8_t* data, std::size_t size, std::size_t count,
                                double* out) {
    if (form.type != PhysicalType::Int32 && form.type != PhysicalType::Int64)
        throw ParquetError("DELTA_BINARY_PACKED on a column that is not INT32 or INT64");
    // Returns before the header is read, so a page without values need not contain one.
    if (count == 0) return;
    const std::size_t width = plain_width(form.type);
    ByteCursor in(data, data + size);
    const std::uint64_t block = in.uleb("delta header");
    const std::uint64_t minis = in.uleb("delta header");
    const std::uint64_t total = in.uleb("delta header");
    std::uint64_t value = in.zigzag("delta header");
    // The 32-bit cap keeps per_mini * w from overflowing below. Miniblocks of a multiple of 32
    // values end on a byte boundary at any width, so the division by 8 is exact.
    if (block == 0 || block % 128 != 0 || block > std::numeric_limits<std::uint32_t>::max())
        throw ParquetError("invalid delta block size " + std::to_string(block));
    if (minis == 0 || block % minis != 0 || (block / minis) % 32 != 0)
        throw ParquetError("invalid delta miniblock count " + std::to_string(minis));
    // The total includes the first value held in the header. Surplus values are left unread.
    if (total < count) throw ParquetError("page holds fewer values than it declares");
    const std::uint64_t per_mini = block / minis;

    // Sized for 8-byte values; INT32 uses the first half.
    std::uint8_t batch[kBatch * 8];
    std::size_t in_batch = 0, done = 0;
    auto emit = [&](std::uint64_t v) {
        store_le(v, width, batch + width * in_batch);
        // Flushes a full batch, and also the final partial one, so nothing is left over when the
        // loops end.
        if (++in_batch == kBatch || done + in_batch == count) {
            decode_plain(form, batch, width * in_batch, in_batch, out + done);
            done += in_batch;
            in_batch = 0;
        }
    };
    emit(value);
    while (done + in_batch < count) {
        // Deltas wrap in the type's width, as the writer's arithmetic did; for INT32 only the low 32
        // bits of the sums survive. A writer may take INT32 deltas in 64 bits, so any width up to 64 is
        // read.
        const std::uint64_t min_delta = in.zigzag("delta block");
        // All width bytes of a block are present even when its later miniblocks are not needed.
        // Widths of miniblocks that are never reached are not checked.
        if (in.left() < minis) throw ParquetError("truncated delta block");
        const std::uint8_t* widths = in.take(static_cast<std::size_t>(minis));
        for (std::uint64_t m = 0; m < minis && done + in_batch < count; ++m) {
            const unsigned w = widths[m];
            if (w > 64) throw ParquetError("invalid bit width " + std::to_string(w) + " in delta block");
            const std::size_t want = std::min<std::uint64_t>(per_mini, count - done - in_batch);
            const std::uint64_t full = per_mini * w / 8;
            // Only the bytes of the wanted values are required: three values of 5 bits need (15 +
            // 7) / 8 = 2 bytes.
            if (in.left() < (want * w + 7) / 8) throw ParquetError("truncated delta miniblock");
            // The last miniblock may stop short of its padding.
            const std::uint8_t* p = in.take(static_cast<std::size_t>(std::min<std::uint64_t>(full, in.left())));
            for (std::size_t i = 0; i < want; ++i) {
                // Unsigned addition, so a negative min_delta works by wrapping.
                value += min_delta + bits_at(p, std::uint64_t{i} * w, w);
                emit(value);
            }
        }
    }
}

void decode_byte_stream_split(const ValueForm& form, const std::uint8_t* data, std::size_t size, std::size_t count,
                              double* out) {
    if (form.type != PhysicalType::Int32 && form.type != PhysicalType::Int64 && form.type != PhysicalType::Float &&
        form.type != PhysicalType::Double)
        throw ParquetError("BYTE_STREAM_SPLIT on a column of an unsupported type");
    const std::size_t width = plain_width(form.type);
    if (size % width != 0) throw ParquetError("byte-stream-split page of a size not a multiple of its values");
    // The length of each stream. A 16-byte FLOAT page has a stride of 4, and value 1 is gathered
    // from bytes 1, 5, 9 and 13.
    const std::size_t stride = size / width;
    if (count > stride) throw ParquetError("page holds fewer values than it declares");
    std::uint8_t batch[kBatch * 8];
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < width; ++k) batch[width * i + k] = data[k * stride + first + i];
        decode_plain(form, batch, width * n, n, out + first);
    }
}

// The fewest bits that hold max_value: 5 needs three, 1 needs one.
int bit_width_of(std::uint32_t max_value) {
    return max_value == 0 ? 0 : std::bit_width(max_value);
}

// Reads runs until count values are out. The low bit of a run's header picks its form and the rest
// is its length: 0x03 is one bit-packed group of 8 values, 0x0A is one value repeated 5 times. A
// run of length zero still uses up its header, so bad input runs out of bytes rather than looping
// forever.
void decode_hybrid(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t count,
                   std::uint32_t max_value, std::uint32_t* out) {
    if (bit_width < 0 || bit_width > 32) throw ParquetError("invalid bit width");
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    // Repeated values are stored in whole bytes: 9 bits take two, 0 bits take none.
    const std::size_t value_bytes = static_cast<std::size_t>(bit_width + 7) / 8;
    const std::uint64_t mask = bit_width == 32 ? 0xffffffffULL : ((1ULL << bit_width) - 1);
    std::size_t n = 0;
    while (n < count) {
        std::uint64_t header = 0;
        for (int shift = 0;; shift += 7) {
            // Shifts 0 to 35 allow six header bytes, so a header has at most 42 bits and groups *
            // 8 below cannot overflow.
            if (p == end || shift > 35) throw ParquetError("truncated run in page");
            const std::uint8_t b = *p++;
            header |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        if (header & 1) {
            const std::uint64_t groups = header >> 1;
            // Groups of 8 values take bit_width bytes each.
            if (bit_width > 0 && groups > static_cast<std::uint64_t>(end - p) / static_cast<unsigned>(bit_width))
                throw ParquetError("truncated bit-packed run in page");
            const std::uint64_t values = groups * 8;
            // Packed runs come in eights, so the last one may hold padding beyond count; it is
            // dropped.
            const std::size_t take = values < count - n ? static_cast<std::size_t>(values) : count - n;
            std::uint64_t acc = 0;
            int bits = 0;
            const std::uint8_t* q = p;
            for (std::size_t i = 0; i < take; ++i) {
                // At most 31 bits are waiting when a byte is added, so acc never holds more than
                // 39.
                while (bits < bit_width) {
                    acc |= static_cast<std::uint64_t>(*q++) << bits;
                    bits += 8;
                }
                const auto v = static_cast<std::uint32_t>(acc & mask);
                acc = bit_width == 0 ? acc : acc >> bit_width;
                bits -= bit_width;
                if (v > max_value) throw ParquetError("value out of range in page");
                out[n++] = v;
            }
            // Skips the whole run, including values not taken, so that the next header is read
            // from the right place.
            p += static_cast<std::size_t>(groups) * static_cast<std::size_t>(bit_width);
        } else {
            const std::uint64_t run = header >> 1;
            if (static_cast<std::size_t>(end - p) < value_bytes) throw ParquetError("truncated run in page");
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < value_bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
            p += value_bytes;
            // One check covers the run, as it repeats a single value.
            if (v > max_value) throw ParquetError("value out of range in page");
            const std::size_t take = run < count - n ? static_cast<std::size_t>(run) : count - n;
            for (std::size_t i = 0; i < take; ++i) out[n++] = v;
        }
    }
}

}  // namespace tarsel_parquet::detail
