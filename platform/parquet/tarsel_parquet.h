#pragma once
// A small reader for flat Parquet files (one table of plain columns), enough for the one-minute
// history file the replay source reads. Not a general Parquet implementation.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel_parquet {

// Any unreadable, truncated, unsupported or inconsistent file.
class ParquetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ColumnKind { Int32, Int64, Float, Double, Timestamp };

struct Column {
    std::string name;
    ColumnKind kind = ColumnKind::Double;
    // Every value as a double; a null is NaN. Timestamps are epoch seconds (UTC; a stamp without a
    // zone counts as UTC), whatever unit (ms, us, ns) the file stores.
    std::vector<double> values;
    // 1 where the file holds a value, 0 for a null.
    std::vector<unsigned char> valid;
};

// A top-level column of a type this reader does not read (text, booleans, nested or repeated
// fields, annotations such as dates or decimals).
struct SkippedColumn {
    std::string name;
    std::string why;  // "type BYTE_ARRAY", "nested group", ...
};

struct Table {
    std::size_t rows = 0;
    std::vector<Column> columns;  // in file order
    std::vector<SkippedColumn> skipped;  // in file order

    // The column of that name, or nullptr.
    const Column* column(std::string_view name) const;
    // The skipped column of that name, or nullptr.
    const SkippedColumn* skipped_column(std::string_view name) const;
};

// Reads the whole file: every row group, every top-level column of a supported type; columns of
// other types are skipped and listed. A column of a supported type that cannot be read (its codec or
// encoding is not one this reader decodes) fails the read with its name and what it uses. Throws
// ParquetError with a clear message; never allocates beyond what the file's own size can justify.
Table read_table(const std::filesystem::path& path);

}  // namespace tarsel_parquet
