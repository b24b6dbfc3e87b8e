/*
 * Decodes Thrift compact metadata in one forward pass: p_ moves towards end_ and never back.
 * Integers, lengths and long field ids go through varint, which is built on byte, so a cut-off
 * number fails there. Short field headers hold only the distance from the previous id, so
 * next_field needs the last id at the current depth. enter opens a level with a fresh id, and
 * end_struct drops it, which brings the outer struct's id back. skip must land exactly behind the
 * value it passes over, or the next header would be read from the middle of a value.
 */
#include "platform/parquet/thrift_compact.h"

#include "platform/parquet/tarsel_parquet.h"

namespace tarsel_parquet::detail {

namespace {
// Parquet's own structures nest a handful of levels; deeper is a hostile file.
constexpr int kMaxDepth = 64;

// Zigzag puts the sign in the lowest bit so that small negatives stay short: 0, 1, 2, 3 decode to
// 0, -1, 1, -2. For 3, v >> 1 is 1 and the mask is -1, and 1 ^ -1 gives -2.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}
}  // namespace

std::uint8_t CompactReader::byte() {
    if (p_ == end_) throw ParquetError("truncated metadata");
    return *p_++;
}

std::uint64_t CompactReader::varint() {
    std::uint64_t v = 0;
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Ten bytes are
    // the limit; a tenth that still has its high bit set leaves the loop and throws.
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = byte();
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) return v;
    }
    throw ParquetError("malformed varint in metadata");
}

void CompactReader::enter() {
    // The new depth indexes last_id_, which has 64 entries, so 63 is the deepest level allowed.
    // The limit also bounds the recursion of skip.
    if (depth_ + 1 >= kMaxDepth) throw ParquetError("metadata nested too deeply");
    ++depth_;
    last_id_[depth_] = 0;
}

void CompactReader::begin_struct() {
    enter();
}

void CompactReader::end_struct() {
    // Level 0 is the state before any struct; going below it would index last_id_ with -1.
    if (depth_ == 0) throw ParquetError("malformed metadata");
    --depth_;
}

FieldHeader CompactReader::next_field() {
    const std::uint8_t b = byte();
    FieldHeader h;
    h.type = static_cast<TType>(b & 0x0f);
    if (h.type == TType::Stop) return h;
    // A non-zero high nibble is the step from the previous id: after field 3, the byte 0x25 means
    // field 5 of type I32. A zero nibble means the id follows in full as a zigzag varint.
    if (b & 0xf0) {
        h.id = static_cast<std::int16_t>(last_id_[depth_] + (b >> 4));
    } else {
        const std::int64_t id = unzigzag(varint());
        if (id < INT16_MIN || id > INT16_MAX) throw ParquetError("malformed field id in metadata");
        h.id = static_cast<std::int16_t>(id);
    }
    last_id_[depth_] = h.id;
    if (h.type == TType::BoolTrue || h.type == TType::BoolFalse)
        h.bool_value = h.type == TType::BoolTrue;
    else if (static_cast<std::uint8_t>(h.type) > static_cast<std::uint8_t>(TType::Struct))
        throw ParquetError("unknown field type in metadata");
    return h;
}

ListHeader CompactReader::read_list_header() {
    const std::uint8_t b = byte();
    ListHeader h;
    h.elem = static_cast<TType>(b & 0x0f);
    std::uint64_t n = b >> 4;
    // Sizes up to 14 fit in the high nibble, so 0x35 is three I32 elements; 15 says that the real
    // size follows as a varint.
    if (n == 15) n = varint();
    // Every element takes at least one byte, so a longer list cannot fit in what is left.
    if (n > remaining()) throw ParquetError("list longer than the metadata");
    h.size = static_cast<std::size_t>(n);
    return h;
}

std::int32_t CompactReader::read_i32() {
    const std::int64_t v = unzigzag(varint());
    if (v < INT32_MIN || v > INT32_MAX) throw ParquetError("integer out of range in metadata");
    return static_cast<std::int32_t>(v);
}

std::int64_t CompactReader::read_i64() {
    return unzigzag(varint());
}

std::string CompactReader::read_string() {
    const std::uint64_t n = varint();
    // Checked before the string is built, so a false length can neither read past end_ nor cause a
    // huge allocation.
    if (n > remaining()) throw ParquetError("string longer than the metadata");
    std::string s(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    return s;
}

bool CompactReader::read_bool_element() {
    return byte() == 1;
}

void CompactReader::skip(TType type) {
    switch (type) {
        case TType::BoolTrue:
        // A bool field has its value in the header already read, so there are no bytes to pass.
        case TType::BoolFalse: return;
        case TType::Byte: byte(); return;
        case TType::I16:
        case TType::I32:
        case TType::I64: varint(); return;
        case TType::Double:
            if (remaining() < 8) throw ParquetError("truncated metadata");
            p_ += 8;
            return;
        case TType::Binary: read_string(); return;
        case TType::List:
        case TType::Set: {
            const ListHeader h = read_list_header();
            // A list takes a level too, so lists nested in lists hit the same depth limit as
            // structs.
            enter();
            for (std::size_t i = 0; i < h.size; ++i) {
                // Inside a list a bool does take a byte, unlike a bool field, so it must not go
                // through skip, which would consume nothing.
                if (h.elem == TType::BoolTrue || h.elem == TType::BoolFalse)
                    byte();
                else
                    skip(h.elem);
            }
            end_struct();
            return;
        }
        case TType::Map: {
            const std::uint64_t n = varint();
            // An empty map is the single size byte; no byte with the key and value types follows
            // it.
            if (n == 0) return;
            if (n > remaining()) throw ParquetError("map longer than the metadata");
            const std::uint8_t kv = byte();
            // One byte types all pairs, key in the high nibble: 0x85 is Binary keys with I32
            // values.
            const auto k = static_cast<TType>(kv >> 4);
            const auto v = static_cast<TType>(kv & 0x0f);
            enter();
            for (std::uint64_t i = 0; i < n; ++i) {
                if (k == TType::BoolTrue || k == TType::BoolFalse)
                    byte();
                else
                    skip(k);
                if (v == TType::BoolTrue || v == TType::BoolFalse)
                    byte();
                else
                    skip(v);
            }
            end_struct();
            return;
        }
        case TType::Struct: {
            begin_struct();
            for (FieldHeader f = next_field(); f.type != TType::Stop; f = next_field()) skip(f.type);
            end_struct();
            return;
        }
        case TType::Stop: break;
    }
    // Reached for Stop and for values outside the enum, which a list or map header can carry
    // because its element types are not checked when read.
    throw ParquetError("unknown field type in metadata");
}

}  // namespace tarsel_parquet::detail
