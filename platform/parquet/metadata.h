#pragma once
// The parts of Parquet's footer and page headers this reader needs, decoded from Thrift compact.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarsel_parquet::detail {

enum class PhysicalType : std::int32_t {
    Boolean = 0,
    Int32 = 1,
    Int64 = 2,
    Int96 = 3,
    Float = 4,
    Double = 5,
    ByteArray = 6,
    FixedLenByteArray = 7,
};

enum class Repetition : std::int32_t { Required = 0, Optional = 1, Repeated = 2 };

enum class TimeUnit { Millis, Micros, Nanos };

enum class Codec : std::int32_t {
    Uncompressed = 0,
    Snappy = 1,
    Gzip = 2,
    Lzo = 3,
    Brotli = 4,
    Lz4 = 5,  // Hadoop's framing, or a bare block in older files
    Zstd = 6,
    Lz4Raw = 7,
};

enum class Encoding : std::int32_t {
    Plain = 0,
    PlainDictionary = 2,
    Rle = 3,
    BitPacked = 4,
    DeltaBinaryPacked = 5,
    DeltaLengthByteArray = 6,
    DeltaByteArray = 7,
    RleDictionary = 8,
    ByteStreamSplit = 9,
};

// The format's own names, for messages ("ZSTD", "DELTA_BINARY_PACKED"); the number when unknown.
std::string codec_name(std::int32_t codec);
std::string encoding_name(std::int32_t encoding);
std::string type_name(PhysicalType type);

enum class PageType : std::int32_t { Data = 0, Index = 1, Dictionary = 2, DataV2 = 3 };

// Legacy annotations that matter here.
inline constexpr std::int32_t kConvertedTimestampMillis = 9;
inline constexpr std::int32_t kConvertedTimestampMicros = 10;
inline constexpr std::int32_t kConvertedUint8 = 11;
inline constexpr std::int32_t kConvertedInt64 = 18;

struct SchemaElement {
    std::string name;
    std::optional<PhysicalType> type;
    std::optional<Repetition> repetition;
    std::int32_t num_children = 0;
    std::optional<std::int32_t> converted_type;
    // Which member of the LogicalType union is set (0 none), and the parts used here.
    int logical = 0;
    std::optional<TimeUnit> timestamp_unit;
    bool int_signed = true;
};

inline constexpr int kLogicalTimestamp = 8;
inline constexpr int kLogicalInteger = 10;

struct ColumnChunkMeta {
    bool has_meta = false;
    bool external = false;  // data kept in another file
    PhysicalType type = PhysicalType::Boolean;
    std::int32_t codec = 0;
    std::int64_t num_values = 0;
    std::int64_t total_compressed_size = 0;
    std::int64_t data_page_offset = 0;
    std::optional<std::int64_t> dictionary_page_offset;
};

struct RowGroupMeta {
    std::int64_t num_rows = 0;
    std::vector<ColumnChunkMeta> columns;
};

struct FileMeta {
    std::vector<SchemaElement> schema;
    std::int64_t num_rows = 0;
    std::vector<RowGroupMeta> row_groups;
};

struct DataPageHeader {
    std::int32_t num_values = 0;
    std::int32_t encoding = 0;
    std::int32_t definition_level_encoding = 0;
};

struct DataPageHeaderV2 {
    std::int32_t num_values = 0;
    std::int32_t num_nulls = 0;
    std::int32_t num_rows = 0;
    std::int32_t encoding = 0;
    std::int32_t definition_levels_byte_length = 0;
    std::int32_t repetition_levels_byte_length = 0;
    bool is_compressed = true;
};

struct DictionaryPageHeader {
    std::int32_t num_values = 0;
    std::int32_t encoding = 0;
};

struct PageHeader {
    std::int32_t type = -1;
    std::int32_t uncompressed_page_size = 0;
    std::int32_t compressed_page_size = 0;
    std::optional<DataPageHeader> data;
    std::optional<DataPageHeaderV2> data_v2;
    std::optional<DictionaryPageHeader> dictionary;
    std::size_t header_size = 0;  // bytes the header itself took
};

FileMeta parse_file_meta(const std::uint8_t* data, std::size_t size);
PageHeader parse_page_header(const std::uint8_t* data, std::size_t size);

}  // namespace tarsel_parquet::detail
