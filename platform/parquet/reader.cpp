/*
 * Turns the bytes of a Parquet file into a Table of doubles with validity flags. Control runs from
 * the file's tail to its footer, then to a plan that pairs each top-level leaf with its column
 * chunk or skips it with a reason, and last through the row groups in order. Row counts are held
 * against a budget drawn from the file's size before column storage is allocated. The order
 * matters: later steps index, cast and dereference without looking again, because earlier ones
 * have already turned down what would break them. Format errors found on the way leave as
 * ParquetError carrying the file's name.
 */
#include "platform/parquet/tarsel_parquet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <optional>
#include <system_error>

#include "common/file_open.h"
#include "platform/parquet/column_chunk.h"
#include "platform/parquet/decompress.h"
#include "platform/parquet/encodings.h"
#include "platform/parquet/metadata.h"
#include "platform/parquet/reader_internal.h"

namespace tarsel_parquet {

using namespace detail;

namespace {

// Decoded data may outgrow the file (compression, dictionaries, runs) but only so far: this many
// bytes per file byte, with a floor so small files of long constant runs still read.
constexpr std::size_t kDecodedPerFileByte = 256;
// 16 MiB. At 256 decoded bytes per file byte the floor governs files under 64 KiB; larger ones get
// their size times 256.
constexpr std::size_t kMinDecodedBudget = std::size_t{16} << 20;
// A value and its validity flag.
constexpr std::size_t kBytesPerCell = sizeof(double) + 1;

// Four characters with no terminator, so it has to be compared by length and not as a C string.
constexpr char kMagic[4] = {'P', 'A', 'R', '1'};

// Loads the file in one read; a failure to open it is rethrown as ParquetError so callers have one
// type to catch.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    common::ReadFile f;
    try {
        f = common::open_for_read(path);
    } catch (const std::exception& e) {
        throw ParquetError(e.what());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.size));
    // An empty file skips the read and comes back as an empty vector, which footer_of then rejects
    // as too short. A file that yields fewer bytes than its size at opening is an error, not a
    // shorter result.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.file.get()) != bytes.size())
        throw ParquetError("cannot read " + path.string());
    return bytes;
}

// The two indices drift apart once a group appears, since a group takes a schema entry but no
// chunk. With root, a, g{b, c}, d the leaf a is {1, 0} and d is {5, 3}.
struct Leaf {
    std::size_t schema_index = 0;
    std::size_t chunk_index = 0;
};

// The integer annotations of an INT32 or INT64 column: signedness, or false for an annotation
// this reader does not take.
bool integer_form(const SchemaElement& e, int ct, ValueForm& f) {
    // The logical type wins: the legacy annotation in `ct` is looked at only when no logical type
    // is set.
    if (e.logical == kLogicalInteger) {
        f.is_unsigned = !e.int_signed;
    } else if (e.logical != 0) {
        return false;
    } else if (ct >= kConvertedUint8 && ct <= kConvertedInt64) {
        // 11 to 14 are the unsigned widths and 15 to 18 the signed ones, so 13 gives unsigned and
        // 16 signed.
        f.is_unsigned = ct <= kConvertedUint8 + 3;
    } else if (ct != -1) {
        return false;
    }
    return true;
}

// Which kind a top-level leaf reads as, and how its stored values convert; nullopt to skip it, with
// the reason in `why`.
std::optional<std::pair<ColumnKind, ValueForm>> classify(const SchemaElement& e, std::string& why) {
    // Groups that have children never get here, as top_level_leaves sets them aside; this catches
    // an entry with neither children nor a type. Past this point a planned column has a type,
    // which chunk_start relies on when it dereferences it.
    if (!e.type) {
        why = "nested group";
        return std::nullopt;
    }
    if (e.repetition == Repetition::Repeated) {
        why = "repeated field";
        return std::nullopt;
    }
    ValueForm f;
    f.type = *e.type;
    // -1 stands for no legacy annotation, and integer_form accepts it as a plain integer.
    const int ct = e.converted_type.value_or(-1);
    switch (*e.type) {
        case PhysicalType::Int32:
            // The break leads to the shared annotation message after the switch, not to the next
            // case.
            if (!integer_form(e, ct, f)) break;
            return std::pair{ColumnKind::Int32, f};
        case PhysicalType::Int64:
            if (e.logical == kLogicalTimestamp) {
                if (!e.timestamp_unit) {
                    why = "time stamp of an unknown unit";
                    return std::nullopt;
                }
                f.is_timestamp = true;
                f.unit = *e.timestamp_unit;
                return std::pair{ColumnKind::Timestamp, f};
            }
            if (e.logical == 0 && (ct == kConvertedTimestampMillis || ct == kConvertedTimestampMicros)) {
                f.is_timestamp = true;
                f.unit = ct == kConvertedTimestampMillis ? TimeUnit::Millis : TimeUnit::Micros;
                return std::pair{ColumnKind::Timestamp, f};
            }
            if (!integer_form(e, ct, f)) break;
            return std::pair{ColumnKind::Int64, f};
        case PhysicalType::Int96: f.is_timestamp = true; return std::pair{ColumnKind::Timestamp, f};
        case PhysicalType::Float: return std::pair{ColumnKind::Float, f};
        case PhysicalType::Double: return std::pair{ColumnKind::Double, f};
        default: why = "type " + type_name(*e.type); return std::nullopt;
    }
    why = type_name(*e.type) + " with an annotation this reader does not take";
    return std::nullopt;
}

// Top-level leaves in file order with their column chunk index; nested groups count their leaves
// (they own chunks) but are not read: their schema indices go to `groups`.
std::vector<Leaf> top_level_leaves(const std::vector<SchemaElement>& schema, std::size_t& total_leaves,
                                   std::vector<std::size_t>& groups) {
    if (schema.empty()) throw ParquetError("empty schema");
    const auto root_children = schema[0].num_children;
    if (root_children < 0 || static_cast<std::size_t>(root_children) >= schema.size() + 1)
        throw ParquetError("inconsistent schema");
    std::vector<Leaf> leaves;
    std::size_t i = 1;
    std::size_t chunk = 0;
    for (std::int32_t c = 0; c < root_children; ++c) {
        if (i >= schema.size()) throw ParquetError("inconsistent schema");
        if (schema[i].num_children < 0) throw ParquetError("inconsistent schema");
        if (schema[i].num_children == 0) {
            leaves.push_back({i, chunk++});
            ++i;
            continue;
        }
        // Walks the subtree without recursion by counting entries still owed: each visited entry
        // pays one and adds its own children. A group of two children, the first itself a group of
        // two leaves, goes 2, 3, 2, 1, 0 and adds three chunks. The counter has 64 bits because
        // several 32-bit child counts may add up past 32.
        std::int64_t pending = schema[i].num_children;
        groups.push_back(i);
        ++i;
        while (pending > 0) {
            if (i >= schema.size() || schema[i].num_children < 0) throw ParquetError("inconsistent schema");
            --pending;
            pending += schema[i].num_children;
            if (schema[i].num_children == 0) ++chunk;
            ++i;
        }
    }
    // Entries left over after the root's last child would mean the chunk numbering cannot be
    // relied on.
    if (i != schema.size()) throw ParquetError("inconsistent schema");
    total_leaves = chunk;
    return leaves;
}

// Where the footer lies: after the leading magic, before its length and the trailing magic.
struct Footer {
    std::size_t start = 0;
    std::uint32_t len = 0;
};

Footer footer_of(const std::vector<std::uint8_t>& file, const std::string& name) {
    const std::size_t size = file.size();
    // 12 is the least a file can be: magic, footer length, magic, four bytes each. The size test
    // comes first because the subtractions from `size` here and below would wrap on a shorter
    // file.
    if (size < 12 || std::memcmp(file.data(), kMagic, 4) != 0 || std::memcmp(file.data() + size - 4, kMagic, 4) != 0)
        throw ParquetError(name + " is not a Parquet file");
    const std::uint8_t* tail = file.data() + size - 8;
    // The length is little-endian and put together byte by byte, so neither alignment nor the
    // host's byte order matters.
    const std::uint32_t footer_len = static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
                                     static_cast<std::uint32_t>(tail[2]) << 16 |
                                     static_cast<std::uint32_t>(tail[3]) << 24;
    if (footer_len > size - 12) throw ParquetError(name + ": footer length past the file");
    // For 1000 bytes and a footer of 200, the footer starts at 792 and ends at 992, where its
    // length field begins.
    return {size - 8 - footer_len, footer_len};
}

// The file's rows: its row groups', which each must fit the decoded budget, match the schema
// and add up to the file's own count.
std::size_t row_count(const FileMeta& meta, std::size_t total_leaves, std::size_t budget) {
    std::size_t rows = 0;
    for (const auto& g : meta.row_groups) {
        if (g.num_rows < 0) throw ParquetError("negative row count");
        if (static_cast<std::uint64_t>(g.num_rows) > budget)
            throw ParquetError("the file claims more rows than its size can hold");
        // This equality keeps the chunk_index lookups of read_row_group in range.
        if (g.columns.size() != total_leaves) throw ParquetError("row group does not match the schema");
        rows += static_cast<std::size_t>(g.num_rows);
    }
    if (meta.num_rows < 0 || static_cast<std::uint64_t>(meta.num_rows) != rows)
        throw ParquetError("row groups do not add up to the file's row count");
    return rows;
}

// A leaf that is read (its index in the leaves) and how.
struct Pending {
    std::size_t leaf;
    ColumnKind kind;
    ValueForm form;
};

// The leaves to read, and the skipped columns in file order (leaves and groups interleave by
// schema position).
struct ColumnPlan {
    std::vector<Pending> pending;
    std::vector<SkippedColumn> skipped;
};

// Positions in `pending` become positions in Table::columns, so its order must not change
// afterwards. Skipped entries carry their schema index until they are sorted; those indices are
// unique, so an unstable sort gives one result.
ColumnPlan plan_columns(const FileMeta& meta, const std::vector<Leaf>& leaves, const std::vector<std::size_t>& groups) {
    ColumnPlan plan;
    std::vector<std::pair<std::size_t, SkippedColumn>> skipped;
    for (std::size_t g : groups) skipped.push_back({g, {meta.schema[g].name, "nested group"}});
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        const SchemaElement& el = meta.schema[leaves[k].schema_index];
        std::string why;
        if (auto c = classify(el, why))
            plan.pending.push_back({k, c->first, c->second});
        else
            skipped.push_back({leaves[k].schema_index, {el.name, why}});
    }
    std::sort(skipped.begin(), skipped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& sk : skipped) plan.skipped.push_back(std::move(sk.second));
    return plan;
}

// Where a column chunk's pages start (its dictionary page when that comes first), after checking
// the chunk is one this reader takes and lies between the leading magic and the footer.
std::int64_t chunk_start(const ColumnChunkMeta& cc, const SchemaElement& el, std::size_t group_rows,
                         std::size_t footer_start) {
    if (!cc.has_meta || cc.external) throw ParquetError("column " + el.name + " has no data in this file");
    if (cc.type != *el.type) throw ParquetError("column " + el.name + " changes type");
    // With no repeated fields a column has one entry per row, nulls included, so the counts must
    // be equal.
    if (cc.num_values < 0 || static_cast<std::uint64_t>(cc.num_values) != group_rows)
        throw ParquetError("column " + el.name + " does not match its row group");
    if (!codec_supported(cc.codec))
        throw ParquetError("column " + el.name + " uses codec " + codec_name(cc.codec) +
                           ", which this reader does not decode");
    std::int64_t start = cc.data_page_offset;
    // A dictionary offset of zero, or one not before the data pages, is ignored. Data at 500 with
    // a dictionary at 4 starts at 4; with a dictionary offset of 0 it starts at 500.
    if (cc.dictionary_page_offset && *cc.dictionary_page_offset > 0 && *cc.dictionary_page_offset < start)
        start = *cc.dictionary_page_offset;
    // The test against 4 also removes negative offsets before the unsigned casts. The length is
    // compared with the space left after `start`, because adding the two could overflow.
    if (start < 4 || cc.total_compressed_size < 0 || static_cast<std::uint64_t>(start) > footer_start ||
        static_cast<std::uint64_t>(cc.total_compressed_size) > footer_start - static_cast<std::uint64_t>(start))
        throw ParquetError("column " + el.name + " lies outside the file");
    return start;
}

// Decodes one row group's chunk of every read column into the table's rows from row0.
void read_row_group(const std::vector<std::uint8_t>& file, const RowGroupMeta& g, const FileMeta& meta,
                    const std::vector<Leaf>& leaves, const std::vector<Pending>& pending, std::size_t footer_start,
                    std::size_t budget, std::size_t row0, Table& table, ChunkScratch& scratch) {
    const auto group_rows = static_cast<std::size_t>(g.num_rows);
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const Pending& p = pending[k];
        const Leaf& leaf = leaves[p.leaf];
        const SchemaElement& el = meta.schema[leaf.schema_index];
        const ColumnChunkMeta& cc = g.columns[leaf.chunk_index];
        const std::int64_t start = chunk_start(cc, el, group_rows, footer_start);
        ChunkTarget target;
        target.form = p.form;
        // Repeated fields were dropped by classify, so a definition level is either 0 or 1 here,
        // and a required column has none.
        target.max_def = el.repetition == Repetition::Optional ? 1 : 0;
        // These point into vectors that read_table_bytes has already sized for all rows; resizing
        // them during the read would leave the pointers dangling.
        target.values = table.columns[k].values.data() + row0;
        target.valid = table.columns[k].valid.data() + row0;
        target.rows = group_rows;
        try {
            read_column_chunk(file.data() + start, static_cast<std::size_t>(cc.total_compressed_size), cc.codec, budget,
                              target, scratch);
        } catch (const Unsupported& e) {
            throw ParquetError("column " + el.name + " uses " + e.what() + " (codec " + codec_name(cc.codec) +
                               "), which this reader does not decode");
        } catch (const ParquetError& e) {
            throw ParquetError("column " + el.name + ": " + e.what());
        }
    }
}

}  // namespace

// With duplicate names the first in file order is returned. The pointer refers into `columns` and
// lasts only as long as that vector is left unchanged.
const Column* Table::column(std::string_view name) const {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

const SkippedColumn* Table::skipped_column(std::string_view name) const {
    for (const auto& c : skipped)
        if (c.name == name) return &c;
    return nullptr;
}

Table read_table(const std::filesystem::path& path) {
    return read_table_bytes(read_file(path), path.string());
}

Table detail::read_table_bytes(const std::vector<std::uint8_t>& file, const std::string& name) {
    const std::size_t size = file.size();
    // Kept outside the try block because footer_of puts the name in its own messages; inside, it
    // would appear twice.
    const Footer footer = footer_of(file, name);
    try {
        const FileMeta meta = parse_file_meta(file.data() + footer.start, footer.len);
        std::size_t total_leaves = 0;
        std::vector<std::size_t> groups;
        const std::vector<Leaf> leaves = top_level_leaves(meta.schema, total_leaves, groups);

        const std::size_t budget = std::max(kMinDecodedBudget, size * kDecodedPerFileByte);
        const std::size_t rows = row_count(meta, total_leaves, budget);
        ColumnPlan plan = plan_columns(meta, leaves, groups);
        const std::vector<Pending>& pending = plan.pending;
        // Dividing the budget avoids a product that could overflow, and the empty check avoids
        // dividing by zero. With the 16 MiB floor, 9 bytes a cell and 4 columns, up to 466033 rows
        // pass.
        if (!pending.empty() && rows > budget / kBytesPerCell / pending.size())
            throw ParquetError("the file claims more rows than its size can hold");

        Table table;
        table.rows = rows;
        table.skipped = std::move(plan.skipped);
        for (const auto& p : pending) {
            Column col;
            col.name = meta.schema[leaves[p.leaf].schema_index].name;
            col.kind = p.kind;
            // Full size up front, so that each row group can write its own slice starting at row0.
            col.values.resize(rows);
            col.valid.resize(rows);
            table.columns.push_back(std::move(col));
        }

        ChunkScratch scratch;
        std::size_t row0 = 0;
        for (const auto& g : meta.row_groups) {
            read_row_group(file, g, meta, leaves, pending, footer.start, budget, row0, table, scratch);
            row0 += static_cast<std::size_t>(g.num_rows);
        }
        return table;
    } catch (const std::bad_alloc&) {
        // An allocation that fails within the budget still reaches the caller as ParquetError.
        throw ParquetError(name + ": out of memory");
    } catch (const ParquetError& e) {
        throw ParquetError(name + ": " + e.what());
    }
}

}  // namespace tarsel_parquet
