#pragma once
// Page decompression into a buffer of exactly the size the page header declares.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/parquet/metadata.h"

namespace tarsel_parquet::detail {

bool codec_supported(std::int32_t codec);

// Throws ParquetError unless the data expands to exactly `size` bytes. `size` is trusted by the
// caller to be within its budget.
void decompress(std::int32_t codec, const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t size);

// The most a page of `in_size` bytes can expand to with this codec (bounds a claimed size).
std::size_t max_expansion(std::int32_t codec, std::size_t in_size);

}  // namespace tarsel_parquet::detail
