/*
 * Builds a complete file image in memory from plain structs. The build function lays the pages of
 * each column end to end after the leading magic, measures where every column starts and how long
 * it is, and hands those numbers to footer_bytes. Page headers and footer both go through Compact,
 * which remembers the last field id of each open struct, so every begin needs its end. Optional
 * members replace values that would otherwise be measured or copied. Nothing is validated or
 * compressed: a codec or encoding number changes only what the metadata claims.
 */
#pragma once
// Writes small Parquet files by hand (Thrift compact footer and page headers) so tests can state
// exact page layouts, including broken ones.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parquet_test {

class Compact {
public:
    std::string out;

    // Ids are written as the distance from the previous id in the same struct. Id 3 after id 1
    // with type 5 gives the single byte 0x25; a distance outside 1 to 15 takes a bare type byte
    // and then the full id.
    void field(int id, int type) {
        const int delta = id - last_.back();
        if (delta > 0 && delta <= 15) {
            out += static_cast<char>(delta << 4 | type);
        } else {
            out += static_cast<char>(type);
            varint(zigzag(id));
        }
        last_.back() = id;
    }
    void i32(int id, std::int64_t v) {
        field(id, 5);
        varint(zigzag(v));
    }
    void i64(int id, std::int64_t v) {
        field(id, 6);
        varint(zigzag(v));
    }
    void str(int id, const std::string& s) {
        field(id, 8);
        varint(s.size());
        out += s;
    }
    // A boolean field has no value byte: the type nibble itself says true (1) or false (2).
    void boolean(int id, bool b) { field(id, b ? 1 : 2); }
    // The pushed 0 restarts id distances for the nested struct, while the parent's last id waits
    // underneath for end().
    void begin(int id) {
        field(id, 12);
        last_.push_back(0);
    }
    void end() {
        out += '\0';
        last_.pop_back();
    }
    // Writes the header only; the caller must append exactly n elements. Counts from 15 up do not
    // fit the high nibble, so 0xf marks a varint count that follows.
    void list(int id, int elem, std::uint64_t n) {
        field(id, 9);
        if (n < 15) {
            out += static_cast<char>(n << 4 | static_cast<unsigned>(elem));
        } else {
            out += static_cast<char>(0xf0 | elem);
            varint(n);
        }
    }
    // Structs inside a list have no field header, so only the id stack grows; end() still closes
    // them.
    void begin_element() { last_.push_back(0); }
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out += static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        out += static_cast<char>(v);
    }
    // Folds the sign into the lowest bit so small negatives stay short: -1 becomes 1, 1 becomes 2,
    // -5 becomes 9.
    static std::uint64_t zigzag(std::int64_t v) {
        return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    }

private:
    std::vector<int> last_{0};
};

enum Type { kInt32 = 1, kInt64 = 2, kInt96 = 3, kFloat = 4, kDouble = 5, kByteArray = 6 };
enum Rep { kRequired = 0, kOptional = 1, kRepeated = 2 };
enum PageKind { kDataV1 = 0, kDictionary = 2, kDataV2 = 3 };

struct Page {
    int kind = kDataV1;
    std::string payload;
    std::int64_t num_values = 0;
    int encoding = 0;      // PLAIN
    int def_encoding = 3;  // RLE
    // When unset, both sizes are the payload length. Setting one changes the header alone, never
    // the bytes that follow it.
    std::optional<std::int64_t> uncompressed_size, compressed_size;
    // Data page v2 only.
    std::int64_t num_nulls = 0, def_length = 0;
};

struct Column {
    Column(std::string n, int t = kDouble, int rep = kRequired) : name(std::move(n)), type(t), repetition(rep) {}
    std::string name;
    int type = kDouble;
    int repetition = kRequired;
    int converted = -1;
    int timestamp_unit = -1;  // 1 ms, 2 us, 3 ns via the logical type
    int codec = 0;
    std::vector<Page> pages;
    std::optional<std::int64_t> num_values, data_offset, total_size;
    int children = 0;  // > 0 makes it a group; its leaves follow as further columns
};

struct File {
    std::int64_t rows = 0;
    std::optional<std::int64_t> meta_rows;
    std::vector<Column> columns;
};

inline std::string page_bytes(const Page& p) {
    Compact c;
    c.begin_element();
    c.i32(1, p.kind);
    c.i32(2, p.uncompressed_size.value_or(static_cast<std::int64_t>(p.payload.size())));
    c.i32(3, p.compressed_size.value_or(static_cast<std::int64_t>(p.payload.size())));
    if (p.kind == kDataV1) {
        c.begin(5);
        c.i32(1, p.num_values);
        c.i32(2, p.encoding);
        c.i32(3, p.def_encoding);
        c.i32(4, 3);
        c.end();
    } else if (p.kind == kDictionary) {
        c.begin(7);
        c.i32(1, p.num_values);
        c.i32(2, 0);
        c.end();
    } else {
        c.begin(8);
        c.i32(1, p.num_values);
        c.i32(2, p.num_nulls);
        // The row count equals the value count because the columns are flat, and for the same
        // reason the repetition levels below have length 0.
        c.i32(3, p.num_values);
        c.i32(4, p.encoding);
        c.i32(5, p.def_length);
        c.i32(6, 0);
        c.end();
    }
    c.out += '\0';
    return c.out + p.payload;
}

inline std::string footer_bytes(const File& f, const std::vector<std::int64_t>& offsets,
                                const std::vector<std::int64_t>& sizes) {
    Compact c;
    c.begin_element();
    c.i32(1, 2);
    c.list(2, 12, f.columns.size() + 1);
    c.begin_element();
    c.str(4, "schema");
    // The root's child count takes a group as one and jumps over its children. Columns a, group
    // with one child, leaf, b give 3.
    int top = 0;
    for (std::size_t i = 0; i < f.columns.size(); ++i) {
        ++top;
        i += static_cast<std::size_t>(f.columns[i].children);
    }
    c.i32(5, top);
    c.end();
    for (const auto& col : f.columns) {
        c.begin_element();
        if (col.children == 0) c.i32(1, col.type);
        c.i32(3, col.repetition);
        c.str(4, col.name);
        if (col.children) c.i32(5, col.children);
        if (col.converted >= 0) c.i32(6, col.converted);
        if (col.timestamp_unit > 0) {
            // Four nested structs: logical type, its timestamp member, the unit, and an empty
            // struct whose field id picks the unit. Each needs its own end.
            c.begin(10);
            c.begin(8);
            c.boolean(1, true);
            c.begin(2);
            c.begin(col.timestamp_unit);
            c.end();
            c.end();
            c.end();
            c.end();
        }
        c.end();
    }
    c.i64(3, f.meta_rows.value_or(f.rows));
    c.list(4, 12, 1);
    c.begin_element();
    std::size_t leaves = 0;
    for (const auto& col : f.columns) leaves += col.children == 0;
    c.list(1, 12, leaves);
    for (std::size_t i = 0; i < f.columns.size(); ++i) {
        const auto& col = f.columns[i];
        if (col.children) continue;
        c.begin_element();
        c.i64(2, offsets[i]);
        c.begin(3);
        c.i32(1, col.type);
        c.list(2, 5, 1);
        c.varint(0);
        c.list(3, 8, 1);
        c.varint(col.name.size());
        c.out += col.name;
        c.i32(4, col.codec);
        c.i64(5, col.num_values.value_or(f.rows));
        c.i64(6, sizes[i]);
        c.i64(7, col.total_size.value_or(sizes[i]));
        // No separate dictionary offset is written, so a dictionary page is found by starting at
        // the chunk's first byte.
        c.i64(9, col.data_offset.value_or(offsets[i]));
        c.end();
        c.end();
    }
    c.i64(2, 0);
    c.i64(3, f.rows);
    c.end();
    c.out += '\0';
    return c.out;
}

inline std::vector<std::uint8_t> build(const File& f) {
    std::string body = "PAR1";
    std::vector<std::int64_t> offsets, sizes;
    for (const auto& col : f.columns) {
        // Groups get an entry too, with size 0, so that offsets and sizes share their index with
        // f.columns.
        offsets.push_back(static_cast<std::int64_t>(body.size()));
        for (const auto& p : col.pages) body += page_bytes(p);
        sizes.push_back(static_cast<std::int64_t>(body.size()) - offsets.back());
    }
    const std::string footer = footer_bytes(f, offsets, sizes);
    body += footer;
    const auto n = static_cast<std::uint32_t>(footer.size());
    for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xff);
    body += "PAR1";
    return {body.begin(), body.end()};
}

template <typename T>
std::string plain(const std::vector<T>& values) {
    std::string s(values.size() * sizeof(T), '\0');
    // Copies the host's own byte order, which matches PLAIN on little-endian machines. The guard
    // keeps a possibly null data() away from memcpy.
    if (!values.empty()) std::memcpy(s.data(), values.data(), s.size());
    return s;
}

// Definition levels of a v1 page: 4-byte length, then the hybrid runs.
inline std::string with_length(const std::string& runs) {
    std::string s;
    const auto n = static_cast<std::uint32_t>(runs.size());
    for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xff);
    return s + runs;
}

// The committed fixture files, read whole.
inline const std::filesystem::path kFixtures = TARSEL_PARQUET_FIXTURES;

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> load(const std::string& name) {
    std::ifstream in(kFixtures / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace parquet_test
