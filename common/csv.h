#pragma once
// CSV ledgers: minimal quoting, CR LF row ends, header-keyed reading, and a ledger whose header
// changed moved aside under a unique name before a new one starts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

using CsvRow = std::vector<std::string>;

// One field, quoted only when it holds a comma, a double quote, CR or LF.
std::string csv_field(std::string_view field);
// One row with its "\r\n" end.
std::string csv_row(const CsvRow& row);

// Splits CSV text into rows (quoted fields, doubled quotes, CR LF or LF ends).
std::vector<CsvRow> parse_csv(std::string_view text);

struct CsvTable {
    CsvRow header;
    std::vector<CsvRow> rows;
    // Column index of a header name, or -1.
    int column(std::string_view name) const;
    // The cell of a row under a header name; nullopt when the column or the cell is missing.
    std::optional<std::string> get(std::size_t row, std::string_view name) const;
};

// Far above any table read whole; a larger ledger is read by its tail.
inline constexpr std::uintmax_t CSV_FILE_CAP = 16u << 20;

// Reads a file's first row as the header and the rest as rows, through read_file_text's cap and
// checks: throws FileTooLarge over max_bytes, std::runtime_error when the file cannot be read.
CsvTable read_csv(const std::filesystem::path& path, std::uintmax_t max_bytes = CSV_FILE_CAP);

enum class HeaderCheck { Created, Kept, Rotated };

struct HeaderResult {
    HeaderCheck outcome;
    std::filesystem::path moved_to;  // set when Rotated
};

// Makes sure the file starts with this header: a missing file is created with the header alone;
// a file whose first row differs (an empty file included) is moved aside to "<name><suffix>"
// (".1", ".2", ... appended when that is taken) and a new file with the header is started.
// Throws std::runtime_error when the file cannot be read, moved or created.
HeaderResult ensure_csv_header(const std::filesystem::path& path, const CsvRow& header,
                               std::string_view suffix = ".old_schema");

// Appends rows to the file. Throws std::runtime_error on failure.
void append_csv_rows(const std::filesystem::path& path, const std::vector<CsvRow>& rows);

}  // namespace common
