#pragma once
// Decoding one column chunk (its dictionary and data pages) into a slice of the table's column.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/parquet/encodings.h"
#include "platform/parquet/metadata.h"
#include "platform/parquet/tarsel_parquet.h"

namespace tarsel_parquet::detail {

// An encoding or level form this reader does not decode; the message names it ("encoding
// DELTA_BYTE_ARRAY") for the caller to put beside the column and its codec.
class Unsupported : public ParquetError {
public:
    using ParquetError::ParquetError;
};

struct ChunkTarget {
    ValueForm form;
    int max_def = 0;  // 0 required, 1 optional
    double* values = nullptr;
    unsigned char* valid = nullptr;
    std::size_t rows = 0;
};

// Scratch buffers reused across chunks.
struct ChunkScratch {
    std::vector<std::uint8_t> page;
    std::vector<double> dictionary;
    std::vector<double> decoded;
    std::vector<std::uint32_t> levels;
    std::vector<std::uint32_t> indices;
};

// Reads the pages in [data, data+size) until `target.rows` values are filled. `max_decoded` bounds
// any one decompressed page.
void read_column_chunk(const std::uint8_t* data, std::size_t size, std::int32_t codec, std::size_t max_decoded,
                       const ChunkTarget& target, ChunkScratch& scratch);

}  // namespace tarsel_parquet::detail
