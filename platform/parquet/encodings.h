#pragma once
// Value encodings inside a page: PLAIN for the fixed-width types, and the RLE/bit-packed hybrid used
// for definition levels and dictionary indices.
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

// Decodes exactly `count` values of `bit_width` bits of the hybrid encoding; throws if short or if a
// value exceeds `max_value`.
void decode_hybrid(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t count,
                   std::uint32_t max_value, std::uint32_t* out);

int bit_width_of(std::uint32_t max_value);

}  // namespace tarsel_parquet::detail
