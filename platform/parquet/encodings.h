#pragma once
// Value encodings inside a page: PLAIN, DELTA_BINARY_PACKED and BYTE_STREAM_SPLIT for the fixed-width
// types, and the RLE/bit-packed hybrid used for definition levels and dictionary indices.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/parquet/metadata.h"

namespace tarsel_parquet::detail {

// How a column's stored values become doubles.
struct ValueForm {
    PhysicalType type = PhysicalType::Double;
    bool is_unsigned = false;
    bool is_timestamp = false;
    TimeUnit unit = TimeUnit::Millis;  // for INT64 stamps
};

// Bytes one PLAIN value takes.
std::size_t plain_width(PhysicalType type);

// Decodes `count` PLAIN values from [data, data+size) into out[0..count); throws if short.
void decode_plain(const ValueForm& form, const std::uint8_t* data, std::size_t size, std::size_t count, double* out);

// DELTA_BINARY_PACKED (INT32, INT64): the first `count` values of the page's run; throws if short or
// if a block's layout or bit width is out of bounds.
void decode_delta_binary_packed(const ValueForm& form, const std::uint8_t* data, std::size_t size, std::size_t count,
                                double* out);

// BYTE_STREAM_SPLIT (FLOAT, DOUBLE, INT32, INT64): one stream per byte of the value, each as long as
// the page holds values.
void decode_byte_stream_split(const ValueForm& form, const std::uint8_t* data, std::size_t size, std::size_t count,
                              double* out);

// Decodes exactly `count` values of `bit_width` bits of the hybrid encoding; throws if short or if a
// value exceeds `max_value`.
void decode_hybrid(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t count,
                   std::uint32_t max_value, std::uint32_t* out);

int bit_width_of(std::uint32_t max_value);

}  // namespace tarsel_parquet::detail
