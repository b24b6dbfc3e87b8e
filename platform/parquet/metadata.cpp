/*
 * Parses the Thrift compact bytes of a file footer or a page header into plain structs.
 * parse_file_meta and parse_page_header each create one CompactReader, and the nested parsers move
 * it forward by reference, going from footer to row group to column chunk. Fields are recognised
 * by number, and unknown numbers are skipped, so extra fields do no harm. A handler must consume
 * its field's value completely, or everything after it is misread.
 */
#include "platform/parquet/metadata.h"

#include "platform/parquet/tarsel_parquet.h"
#include "platform/parquet/thrift_compact.h"

namespace tarsel_parquet::detail {

namespace {

// Runs before the value is read, because bytes of another type would decode to nonsense and leave
// the reader in the wrong place.
void expect(const FieldHeader& f, TType t) {
    if (f.type != t) throw ParquetError("unexpected field type in metadata");
}

std::int32_t i32_field(CompactReader& r, const FieldHeader& f) {
    expect(f, TType::I32);
    return r.read_i32();
}

std::int64_t i64_field(CompactReader& r, const FieldHeader& f) {
    expect(f, TType::I64);
    return r.read_i64();
}

// Takes no reader: the compact protocol puts a struct field's boolean in the field's type, so no
// value bytes follow the header.
bool bool_field(const FieldHeader& f) {
    if (f.type != TType::BoolTrue && f.type != TType::BoolFalse)
        throw ParquetError("unexpected field type in metadata");
    return f.bool_value;
}

// Calls fn for each field up to the Stop marker. fn has to read, descend into or skip the value
// before it returns, since the next header is taken from wherever the reader then stands.
template <typename Fn>
void for_each_field(CompactReader& r, Fn&& fn) {
    r.begin_struct();
    for (FieldHeader f = r.next_field(); f.type != TType::Stop; f = r.next_field()) fn(f);
    r.end_struct();
}

// Calls fn once per element, and each call must consume exactly one struct. The element type is
// checked even when the list is empty.
template <typename Fn>
void for_each_struct_in_list(CompactReader& r, const FieldHeader& f, Fn&& fn) {
    expect(f, TType::List);
    const ListHeader h = r.read_list_header();
    if (h.elem != TType::Struct) throw ParquetError("unexpected list element in metadata");
    for (std::size_t i = 0; i < h.size; ++i) fn();
}

// The one member of the union the struct holds, read as the field id; an empty struct follows.
int union_member(CompactReader& r) {
    // Stays 0 for an empty union, which matches no case in the caller. If several members are
    // present, the last one wins.
    int member = 0;
    for_each_field(r, [&](const FieldHeader& f) {
        member = f.id;
        r.skip(f.type);
    });
    return member;
}

void parse_timestamp_type(CompactReader& r, SchemaElement& e) {
    for_each_field(r, [&](const FieldHeader& f) {
        // Field 2 holds the unit, itself a union whose member number is the answer: member 2 means
        // Micros. An unknown member leaves timestamp_unit as it was.
        if (f.id == 2 && f.type == TType::Struct) {
            switch (union_member(r)) {
                case 1: e.timestamp_unit = TimeUnit::Millis; break;
                case 2: e.timestamp_unit = TimeUnit::Micros; break;
                case 3: e.timestamp_unit = TimeUnit::Nanos; break;
                default: break;
            }
        } else {
            r.skip(f.type);  // isAdjustedToUTC: either way the stamp counts as UTC
        }
    });
}

// Keeps only the signedness; the bit width is skipped. Without field 2, int_signed keeps its
// default.
void parse_int_type(CompactReader& r, SchemaElement& e) {
    for_each_field(r, [&](const FieldHeader& f) {
        if (f.id == 2 && (f.type == TType::BoolTrue || f.type == TType::BoolFalse))
            e.int_signed = f.bool_value;
        else
            r.skip(f.type);
    });
}

void parse_logical_type(CompactReader& r, SchemaElement& e) {
    for_each_field(r, [&](const FieldHeader& f) {
        // The number of the union member is itself the logical type, so it is recorded even for
        // types whose contents are skipped.
        e.logical = f.id;
        if (f.id == kLogicalTimestamp && f.type == TType::Struct)
            parse_timestamp_type(r, e);
        else if (f.id == kLogicalInteger && f.type == TType::Struct)
            parse_int_type(r, e);
        else
            r.skip(f.type);
    });
}

SchemaElement parse_schema_element(CompactReader& r) {
    SchemaElement e;
    for_each_field(r, [&](const FieldHeader& f) {
        switch (f.id) {
            // The number is cast without a range check, so a value outside the enum is carried on
            // to whoever reads the element.
            case 1: e.type = static_cast<PhysicalType>(i32_field(r, f)); break;
            case 3: e.repetition = static_cast<Repetition>(i32_field(r, f)); break;
            case 4:
                expect(f, TType::Binary);
                e.name = r.read_string();
                break;
            case 5: e.num_children = i32_field(r, f); break;
            case 6: e.converted_type = i32_field(r, f); break;
            case 10:
                expect(f, TType::Struct);
                parse_logical_type(r, e);
                break;
            default: r.skip(f.type); break;
        }
    });
    return e;
}

void parse_column_meta(CompactReader& r, ColumnChunkMeta& c) {
    // Set before any field is read, so has_meta records that the struct was present, not that its
    // fields were.
    c.has_meta = true;
    for_each_field(r, [&](const FieldHeader& f) {
        switch (f.id) {
            case 1: c.type = static_cast<PhysicalType>(i32_field(r, f)); break;
            case 4: c.codec = i32_field(r, f); break;
            case 5: c.num_values = i64_field(r, f); break;
            case 7: c.total_compressed_size = i64_field(r, f); break;
            case 9: c.data_page_offset = i64_field(r, f); break;
            case 11: c.dictionary_page_offset = i64_field(r, f); break;
            default: r.skip(f.type); break;
        }
    });
}

// Fields that are absent keep the defaults of ColumnChunkMeta.
ColumnChunkMeta parse_column_chunk(CompactReader& r) {
    ColumnChunkMeta c;
    for_each_field(r, [&](const FieldHeader& f) {
        if (f.id == 1 && f.type == TType::Binary) {
            // A non-empty path says that the column's data lies in another file; an empty one
            // counts as no path.
            c.external = !r.read_string().empty();
        } else if (f.id == 3) {
            expect(f, TType::Struct);
            parse_column_meta(r, c);
        } else {
            r.skip(f.type);
        }
    });
    return c;
}

RowGroupMeta parse_row_group(CompactReader& r) {
    RowGroupMeta g;
    for_each_field(r, [&](const FieldHeader& f) {
        // The lambda runs once per column, so the columns keep the order in which the file lists
        // them.
        if (f.id == 1)
            for_each_struct_in_list(r, f, [&] { g.columns.push_back(parse_column_chunk(r)); });
        else if (f.id == 3)
            g.num_rows = i64_field(r, f);
        else
            r.skip(f.type);
    });
    return g;
}

}  // namespace

// The codec number is the index into the table, so the order must not change: 5 gives LZ4. Numbers
// outside it are returned as digits, which keeps error messages usable for unknown codecs.
std::string codec_name(std::int32_t codec) {
    static constexpr const char* kNames[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO",
                                             "BROTLI",       "LZ4",    "ZSTD", "LZ4_RAW"};
    if (codec >= 0 && codec < 8) return kNames[codec];
    return std::to_string(codec);
}

// Indexed by the encoding number in the same way: 8 gives RLE_DICTIONARY. GROUP_VAR_INT has to
// keep its slot, or the names after it would move down by one.
std::string encoding_name(std::int32_t encoding) {
    static constexpr const char* kNames[] = {"PLAIN",
                                             "GROUP_VAR_INT",
                                             "PLAIN_DICTIONARY",
                                             "RLE",
                                             "BIT_PACKED",
                                             "DELTA_BINARY_PACKED",
                                             "DELTA_LENGTH_BYTE_ARRAY",
                                             "DELTA_BYTE_ARRAY",
                                             "RLE_DICTIONARY",
                                             "BYTE_STREAM_SPLIT"};
    if (encoding >= 0 && encoding < 10) return kNames[encoding];
    return std::to_string(encoding);
}

// Goes through the integer because the enum may hold any number read from a file; one outside the
// table is returned as digits.
std::string type_name(PhysicalType type) {
    static constexpr const char* kNames[] = {"BOOLEAN", "INT32",  "INT64",      "INT96",
                                             "FLOAT",   "DOUBLE", "BYTE_ARRAY", "FIXED_LEN_BYTE_ARRAY"};
    const auto t = static_cast<std::int32_t>(type);
    if (t >= 0 && t < 8) return kNames[t];
    return std::to_string(t);
}

FileMeta parse_file_meta(const std::uint8_t* data, std::size_t size) {
    CompactReader r(data, size);
    FileMeta m;
    // These flags tell an absent field from an empty one: a footer with zero rows and an empty
    // list of row groups is accepted, while one without the list is not.
    bool have_schema = false, have_rows = false, have_groups = false;
    for_each_field(r, [&](const FieldHeader& f) {
        switch (f.id) {
            case 2:
                have_schema = true;
                for_each_struct_in_list(r, f, [&] { m.schema.push_back(parse_schema_element(r)); });
                break;
            case 3:
                have_rows = true;
                m.num_rows = i64_field(r, f);
                break;
            case 4:
                have_groups = true;
                for_each_struct_in_list(r, f, [&] { m.row_groups.push_back(parse_row_group(r)); });
                break;
            default: r.skip(f.type); break;
        }
    });
    if (!have_schema || !have_rows || !have_groups) throw ParquetError("footer lacks schema, row count or row groups");
    return m;
}

// The range may run past the header, since parsing ends at the struct's Stop marker. The type in
// field 1 is not compared with the nested headers found, so a caller has to check that the one it
// needs was filled in.
PageHeader parse_page_header(const std::uint8_t* data, std::size_t size) {
    CompactReader r(data, size);
    PageHeader h;
    for_each_field(r, [&](const FieldHeader& f) {
        switch (f.id) {
            case 1: h.type = i32_field(r, f); break;
            case 2: h.uncompressed_page_size = i32_field(r, f); break;
            case 3: h.compressed_page_size = i32_field(r, f); break;
            case 5: {
                expect(f, TType::Struct);
                DataPageHeader d;
                // The inner loop advances the same reader and ends at the nested struct's own
                // Stop, after which the outer loop goes on. Its fields are g; f is still the
                // enclosing field.
                for_each_field(r, [&](const FieldHeader& g) {
                    switch (g.id) {
                        case 1: d.num_values = i32_field(r, g); break;
                        case 2: d.encoding = i32_field(r, g); break;
                        case 3: d.definition_level_encoding = i32_field(r, g); break;
                        default: r.skip(g.type); break;
                    }
                });
                // Assigned after the nested struct has been read to its end. A header without
                // field 5 leaves h.data at its default.
                h.data = d;
                break;
            }
            case 7: {
                expect(f, TType::Struct);
                DictionaryPageHeader d;
                for_each_field(r, [&](const FieldHeader& g) {
                    switch (g.id) {
                        case 1: d.num_values = i32_field(r, g); break;
                        case 2: d.encoding = i32_field(r, g); break;
                        default: r.skip(g.type); break;
                    }
                });
                h.dictionary = d;
                break;
            }
            case 8: {
                expect(f, TType::Struct);
                DataPageHeaderV2 d;
                for_each_field(r, [&](const FieldHeader& g) {
                    switch (g.id) {
                        case 1: d.num_values = i32_field(r, g); break;
                        case 2: d.num_nulls = i32_field(r, g); break;
                        case 3: d.num_rows = i32_field(r, g); break;
                        case 4: d.encoding = i32_field(r, g); break;
                        case 5: d.definition_levels_byte_length = i32_field(r, g); break;
                        case 6: d.repetition_levels_byte_length = i32_field(r, g); break;
                        // When field 7 is absent, the default in DataPageHeaderV2 stands.
                        case 7: d.is_compressed = bool_field(g); break;
                        default: r.skip(g.type); break;
                    }
                });
                h.data_v2 = d;
                break;
            }
            default: r.skip(f.type); break;
        }
    });
    // Taken after the outer Stop marker has been read, so it is the offset from `data` at which
    // the page's own bytes begin.
    h.header_size = r.consumed();
    return h;
}

}  // namespace tarsel_parquet::detail
