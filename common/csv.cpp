/*
 * Turns rows into CSV text and back, and keeps ledgers on disk with a known header. csv_row quotes
 * what parse_csv would otherwise split or skip, so a row written by one is read back the same by
 * the other. append_csv_rows writes no header, so ensure_csv_header has to run before it when the
 * file may be new or carry other columns.
 */
#include "common/csv.h"

#include <cstdio>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/file_open.h"
#include "common/json.h"

namespace common {

// Only a field holding a comma, quote or line break is quoted, with inner quotes doubled: a "b"
// becomes "a ""b""".
std::string csv_field(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_row(const CsvRow& row) {
    std::string out;
    // A lone empty field is quoted so the row is not read back as a blank line.
    if (row.size() == 1 && row[0].empty()) return "\"\"\r\n";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_field(row[i]);
    }
    out += "\r\n";
    return out;
}

std::vector<CsvRow> parse_csv(std::string_view text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    // row_started tells a blank line, which is skipped, from a line holding only "", which is a
    // row with one empty field.
    bool quoted = false, row_started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote is one quote character, and the extra step skips its second
                // half. A single one ends the quoted part, and text after it still joins the same
                // field. Commas and line breaks inside quotes are data.
                if (i + 1 < text.size() && text[i + 1] == '"') { field += '"'; ++i; }
                else quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') { quoted = true; row_started = true; }
        else if (c == ',') { row.push_back(std::move(field)); field.clear(); row_started = true; }
        else if (c == '\r' || c == '\n') {
            // CR LF counts as one line end; a lone CR or LF also ends the row.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (row_started || !field.empty()) {
                row.push_back(std::move(field));
                rows.push_back(std::move(row));
            }
            // Both were possibly moved from, which leaves their content unspecified, so they are
            // cleared before reuse.
            row.clear(); field.clear(); row_started = false;
        } else { field += c; row_started = true; }
    }
    // Keeps a last row that has no line end, including one whose quote was never closed.
    if (row_started || !field.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// When a name occurs twice in the header, the first column wins.
int CsvTable::column(std::string_view name) const {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return static_cast<int>(i);
    return -1;
}

std::optional<std::string> CsvTable::get(std::size_t row, std::string_view name) const {
    const int c = column(name);
    // Rows may be shorter than the header: a missing field gives nullopt, while an empty one gives
    // an empty string.
    if (c < 0 || row >= rows.size() || static_cast<std::size_t>(c) >= rows[row].size()) return std::nullopt;
    return rows[row][static_cast<std::size_t>(c)];
}

namespace {

void write_new(const std::filesystem::path& path, const CsvRow& header) {
    // Exclusive create, so a file that appeared after the caller's check makes this throw instead
    // of being overwritten.
    std::FILE* f = open_file(path, OpenMode::create_new);
    if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
    const std::string line = csv_row(header);
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // fclose stands first so the file is closed even when the write fell short.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

CsvTable read_csv(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    auto rows = parse_csv(read_file_text(path, max_bytes));
    CsvTable t;
    // An empty file gives a table without header or rows, not an error.
    if (rows.empty()) return t;
    t.header = std::move(rows.front());
    t.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
    return t;
}

HeaderResult ensure_csv_header(const std::filesystem::path& path, const CsvRow& header, std::string_view suffix) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        write_new(path, header);
        return {HeaderCheck::Created, {}};
    }
    // Only the first row is compared: a ledger of millions of rows is not read for it.
    std::string head;
    {
        // The block closes the file before move_aside renames it, which Windows can refuse while
        // it is open.
        const ReadFile f = open_for_read(path);
        head.resize(64 * 1024);
        head.resize(std::fread(head.data(), 1, head.size(), f.file.get()));
        if (std::ferror(f.file.get())) throw std::runtime_error("cannot read " + path.string());
        if (const auto lf = head.find('\n'); lf != std::string::npos) head.resize(lf + 1);
    }
    const auto rows = parse_csv(head);
    // Parsed fields are compared, so different quoting or line ends still match. An existing but
    // empty file has no first row and is moved aside too.
    if (!rows.empty() && rows.front() == header) return {HeaderCheck::Kept, {}};
    auto moved = move_aside(path, suffix);
    write_new(path, header);
    return {HeaderCheck::Rotated, moved};
}

void append_csv_rows(const std::filesystem::path& path, const std::vector<CsvRow>& rows) {
    std::string text;
    // The batch is joined first and handed over in one write call, not one per row.
    for (const auto& r : rows) text += csv_row(r);
    std::FILE* f = open_file(path, OpenMode::append);
    if (f == nullptr) throw std::runtime_error("cannot open " + path.string());
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace common
