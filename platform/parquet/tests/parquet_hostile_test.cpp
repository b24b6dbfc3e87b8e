// Hand-built files that pin page layouts the writers do not produce, and damaged files: every one
// either reads or fails with ParquetError, never crashes or allocates wildly (run under ASan too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/parquet/metadata.h"
#include "platform/parquet/reader_internal.h"
#include "platform/parquet/tarsel_parquet.h"
#include "platform/parquet/tests/parquet_file_builder.h"
#include "testing/temp_dir.h"

namespace {

using namespace parquet_test;
using tarsel_parquet::ColumnKind;
using tarsel_parquet::ParquetError;
using tarsel_parquet::Table;
using tarsel_parquet::detail::read_table_bytes;


// Sends a described file straight through the reader in memory, with no temporary file. The second
// argument is just a label here.
Table read(const File& f) {
    return read_table_bytes(build(f), "built");
}

// Either a table or a ParquetError; anything else fails the test.
bool reads_or_fails_cleanly(const std::vector<std::uint8_t>& bytes) {
    try {
        const Table t = read_table_bytes(bytes, "damaged");
        // A table that was read must also be consistent: both vectors of every column are as long
        // as the row count. Values are not compared, since damaged data may decode to other
        // numbers.
        for (const auto& c : t.columns)
            if (c.values.size() != t.rows || c.valid.size() != t.rows) return false;
        return true;
    } catch (const ParquetError&) {
        return true;
    }
}

// One v1 page of a required column. Such a column has no definition levels, so the payload starts
// directly with the values, 8 bytes each.
Column doubles(const std::string& name, const std::vector<double>& v) {
    Column c{name, kDouble};
    Page p;
    p.payload = plain(v);
    p.num_values = static_cast<std::int64_t>(v.size());
    c.pages = {p};
    return c;
}

// Both page versions carry the same levels and values, so one loop can check both columns against
// the same expectations.
TEST(ParquetBuilt, OptionalColumnWithMixedRunsGivesNullsAsNaN) {
    // Levels 1,0,1,1,0,0,0,0,0,1: a bit-packed group of 8, then an RLE run of one 1... as one group
    // of 8 (1,0,1,1,0,0,0,0) = 0x0d, then RLE 0 x1 and RLE 1 x1.
    const std::string runs = std::string("\x03\x0d", 2) + std::string("\x02\x00", 2) + std::string("\x02\x01", 2);
    Column c{"v", kInt32, kOptional};
    Page p;
    p.num_values = 10;
    // Only the four valid rows have stored values, so 7, -8, 9 and 10 land in rows 0, 2, 3 and 9.
    p.payload = with_length(runs) + plain(std::vector<std::int32_t>{7, -8, 9, 10});
    c.pages = {p};
    // The same column as a v2 page: levels stand unprefixed before the values.
    Column c2{"w", kInt32, kOptional};
    Page p2;
    p2.kind = kDataV2;
    p2.num_values = 10;
    p2.num_nulls = 6;
    // Six bytes here. With no length prefix in a v2 page, this header field is what separates the
    // levels from the values.
    p2.def_length = static_cast<std::int64_t>(runs.size());
    p2.payload = runs + plain(std::vector<std::int32_t>{7, -8, 9, 10});
    c2.pages = {p2};
    const Table t = read({10, std::nullopt, {c, c2}});
    ASSERT_EQ(t.rows, 10u);
    ASSERT_EQ(t.columns.size(), 2u);
    for (const auto& col : t.columns) {
        SCOPED_TRACE(col.name);
        EXPECT_EQ(col.kind, ColumnKind::Int32);
        const std::vector<unsigned char> valid{1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(col.valid, valid);
        EXPECT_EQ(col.values[0], 7);
        EXPECT_EQ(col.values[2], -8);
        EXPECT_EQ(col.values[3], 9);
        EXPECT_EQ(col.values[9], 10);
        EXPECT_TRUE(std::isnan(col.values[1]));
        EXPECT_TRUE(std::isnan(col.values[8]));
    }
}

// Negative stamps must keep their fraction: -1,500,000,000 ns is -1.5 seconds, not -1 or -2.
TEST(ParquetBuilt, StampsBeforeTheEpochAndLegacyNinetySixBitStamps) {
    Column ns{"ns", kInt64};
    ns.timestamp_unit = 3;
    Page p;
    p.num_values = 2;
    p.payload = plain(std::vector<std::int64_t>{-1, -1'500'000'000});
    ns.pages = {p};
    // INT96: nanoseconds of the day, then the Julian day (2440589 is 1970-01-02).
    Column i96{"i96", kInt96};
    std::string raw;
    for (const auto& [nanos, day] : {std::pair<std::int64_t, std::int32_t>{0, 2440588},
                                     std::pair<std::int64_t, std::int32_t>{3'600'000'000'000, 2440589}}) {
        // The two parts are appended separately to get exactly 12 bytes per stamp; copying a pair
        // of these types whole would bring padding along.
        raw += plain(std::vector<std::int64_t>{nanos});
        raw += plain(std::vector<std::int32_t>{day});
    }
    Page q;
    q.num_values = 2;
    q.payload = raw;
    i96.pages = {q};
    const Table t = read({2, std::nullopt, {ns, i96}});
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[0].kind, ColumnKind::Timestamp);
    EXPECT_DOUBLE_EQ(t.columns[0].values[0], -1e-9);
    EXPECT_DOUBLE_EQ(t.columns[0].values[1], -1.5);
    EXPECT_EQ(t.columns[1].kind, ColumnKind::Timestamp);
    EXPECT_DOUBLE_EQ(t.columns[1].values[0], 0.0);
    // One day after the epoch plus 3,600,000,000,000 ns, which is one hour: 90000 seconds.
    EXPECT_DOUBLE_EQ(t.columns[1].values[1], 86400.0 + 3600.0);
}

// Mixes columns that are read with columns that are not, to show that a skipped one neither stops
// the read nor shifts its neighbours.
TEST(ParquetBuilt, ColumnsOfOtherTypesAreSkippedAndListed) {
    Column text{"text", kByteArray};
    text.converted = 0;
    Page tp;
    tp.num_values = 1;
    // A byte array value is a 4-byte little-endian length followed by its bytes, here length 1 and
    // the letter x.
    tp.payload = std::string("\x01\x00\x00\x00x", 5);
    text.pages = {tp};
    Column date{"date", kInt32};
    date.converted = 6;
    date.pages = doubles("", {0.0}).pages;
    Column u32{"u32", kInt32};
    u32.converted = 13;  // UINT_32
    Page up;
    up.num_values = 1;
    // Above the signed 32-bit maximum on purpose: taken as signed, these bits would give
    // -294967296 instead of 4e9.
    up.payload = plain(std::vector<std::uint32_t>{4'000'000'000u});
    u32.pages = {up};
    Column group{"nested", 0, kOptional};
    // Claims the next entry in the column list as its child, so leaf must directly follow group in
    // the list below.
    group.children = 1;
    Column leaf = doubles("inner", {2.0});
    Column rep = doubles("repeated", {3.0});
    rep.repetition = kRepeated;
    const Table t = read({1, std::nullopt, {text, date, u32, group, leaf, rep, doubles("kept", {4.0})}});
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[0].name, "u32");
    EXPECT_EQ(t.columns[0].values[0], 4e9);
    EXPECT_EQ(t.columns[1].name, "kept");
    EXPECT_EQ(t.columns[1].values[0], 4.0);
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const auto& c : t.skipped) skipped.emplace_back(c.name, c.why);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"text", "type BYTE_ARRAY"},
        {"date", "INT32 with an annotation this reader does not take"},
        {"nested", "nested group"},
        {"repeated", "repeated field"}};
    // The skipped list keeps file order and names the group once; its child does not appear on its
    // own.
    EXPECT_EQ(skipped, want);
    EXPECT_EQ(t.skipped_column("inner"), nullptr);

    // A file with nothing readable is still a valid table: no columns, but the row count stays.
    const Table none = read({1, std::nullopt, {text}});
    EXPECT_EQ(none.rows, 1u);
    EXPECT_TRUE(none.columns.empty());
    ASSERT_EQ(none.skipped.size(), 1u);
}

// Each case alters one good column and expects an error whose text contains the given message. The
// alterations are captureless lambdas, which is what lets them be stored as plain function
// pointers.
TEST(ParquetBuilt, UnreadableColumnsFailNamingWhatTheyUse) {
    struct Case {
        const char* what;
        const char* message;
        void (*alter)(Column&);
    };
    const Case cases[] = {
        {"LZO", "column x uses codec LZO, which this reader does not decode", [](Column& c) { c.codec = 3; }},
        {"unknown codec", "column x uses codec 42,", [](Column& c) { c.codec = 42; }},
        {"text encoding on numbers", "column x uses encoding DELTA_BYTE_ARRAY (codec UNCOMPRESSED)",
         [](Column& c) { c.pages[0].encoding = 7; }},
        {"unknown encoding", "column x uses encoding 77 (codec UNCOMPRESSED)",
         [](Column& c) { c.pages[0].encoding = 77; }},
        {"delta on doubles", "uses encoding DELTA_BINARY_PACKED on DOUBLE", [](Column& c) { c.pages[0].encoding = 5; }},
        {"split on legacy stamps", "uses encoding BYTE_STREAM_SPLIT on INT96",
         [](Column& c) {
             c.type = kInt96;
             // Twelve bytes are one whole INT96 value, so the payload size fits and the encoding
             // is what remains to complain about.
             c.pages[0].payload = std::string(12, '\0');
             c.pages[0].encoding = 9;
         }},
        {"bit-packed levels", "uses definition level encoding BIT_PACKED",
         [](Column& c) {
             // Definition levels exist only in a column that may hold nulls, so the column must
             // become optional for their encoding to matter.
             c.repetition = kOptional;
             c.pages[0].def_encoding = 4;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Column x = doubles("x", {1.0});
        c.alter(x);
        try {
            // The good column comes first, so the error has to name x and not simply the first
            // column of the file.
            read({1, std::nullopt, {doubles("fine", {2.0}), x}});
            ADD_FAILURE() << "no error";
        } catch (const ParquetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ParquetBuilt, InconsistentCountsAndSizesFailCleanly) {
    // Makes a fresh valid file for each case, three doubles in 24 bytes, so that no alteration
    // carries over to the next case.
    auto base = [] { return File{3, std::nullopt, {doubles("x", {1, 2, 3})}}; };
    struct Case {
        const char* what;
        const char* message;
        void (*alter)(File&);
    };
    // Each alteration leaves the other numbers consistent where it can, so that the intended check
    // is the one that answers. The huge row count, for example, is set for both the file and its
    // row group; otherwise the two would already disagree. The three garbage cases only change the
    // codec number and leave plain doubles as the payload.
    const Case cases[] = {
        {"row count far beyond the file", "more rows than its size",
         [](File& f) { f.rows = f.meta_rows.emplace(std::int64_t{1} << 40); }},
        {"negative row count", "negative row count", [](File& f) { f.rows = -1; }},
        {"row groups not adding up", "do not add up", [](File& f) { f.meta_rows = 4; }},
        {"page with more values than its row group", "more values than its row group",
         [](File& f) { f.columns[0].pages[0].num_values = 4; }},
        {"too few values for the rows", "fewer values than it declares",
         [](File& f) { f.columns[0].pages[0].payload.resize(16); }},
        {"page past its chunk", "runs past its column chunk",
         [](File& f) { f.columns[0].pages[0].compressed_size = 1 << 30; }},
        {"negative page size", "runs past its column chunk",
         [](File& f) { f.columns[0].pages[0].compressed_size = -5; }},
        {"chunk past the file", "lies outside the file",
         [](File& f) { f.columns[0].total_size = std::int64_t{1} << 40; }},
        {"chunk offset past the file", "lies outside the file",
         [](File& f) { f.columns[0].data_offset = std::int64_t{1} << 50; }},
        {"negative chunk offset", "lies outside the file", [](File& f) { f.columns[0].data_offset = -100; }},
        {"chunk value count not the rows", "does not match its row group",
         [](File& f) { f.columns[0].num_values = 2; }},
        {"huge snappy page", "more data than the file can hold",
         [](File& f) {
             f.columns[0].codec = 1;
             // The header claims 2147483647 bytes of output for a page of 24 bytes. The expected
             // message is about that claim, not about corrupt data.
             f.columns[0].pages[0].uncompressed_size = std::numeric_limits<std::int32_t>::max();
         }},
        {"huge zstd page", "more data than the file can hold",
         [](File& f) {
             f.columns[0].codec = 6;
             f.columns[0].pages[0].uncompressed_size = std::numeric_limits<std::int32_t>::max();
         }},
        {"gzip garbage", "gzip page is corrupt", [](File& f) { f.columns[0].codec = 2; }},
        {"zstd garbage", "zstd page is corrupt", [](File& f) { f.columns[0].codec = 6; }},
        {"snappy garbage", "snappy page is corrupt", [](File& f) { f.columns[0].codec = 1; }},
        {"dictionary indices without a dictionary", "without a dictionary",
         [](File& f) { f.columns[0].pages[0].encoding = 8; }},
        {"huge dictionary", "fewer values than it declares",
         [](File& f) {
             Page d;
             d.kind = kDictionary;
             // Declares 2147483647 entries but carries 8 bytes, enough for a single double.
             d.num_values = std::numeric_limits<std::int32_t>::max();
             d.payload = plain(std::vector<double>{1.0});
             Page idx;
             idx.num_values = 3;
             idx.encoding = 8;
             // An index page starts with the bit width, here 1; the next byte, 6, is the header of
             // a repeated run of three.
             idx.payload = "\x01\x06";
             f.columns[0].pages = {d, idx};
         }},
        {"dictionary index out of range", "out of range",
         [](File& f) {
             Page d;
             d.kind = kDictionary;
             d.num_values = 2;
             // Two entries make 0 and 1 the only valid indices, so the 5 in the page below points
             // past the end.
             d.payload = plain(std::vector<double>{1.0, 2.0});
             Page idx;
             idx.num_values = 3;
             idx.encoding = 8;
             idx.payload = std::string("\x03\x06\x05", 3);  // width 3, value 5 three times
             f.columns[0].pages = {d, idx};
         }},
        {"index bit width beyond 32", "invalid bit width",
         [](File& f) {
             Page d;
             d.kind = kDictionary;
             d.num_values = 1;
             d.payload = plain(std::vector<double>{1.0});
             Page idx;
             idx.num_values = 3;
             idx.encoding = 8;
             // The first byte, 0x28, is a bit width of 40. The run of three that follows has the
             // five value bytes such a width needs, so the width is the only thing wrong.
             idx.payload = std::string("\x28\x06\x00\x00\x00\x00\x00", 7);
             f.columns[0].pages = {d, idx};
         }},
        {"definition levels past the page", "truncated definition levels",
         [](File& f) {
             f.columns[0].repetition = kOptional;
             // The prefix promises 1000 bytes of levels, but the cut keeps only the 4 prefix bytes
             // and 4 bytes of levels.
             f.columns[0].pages[0].payload = with_length(std::string(1000, '\x06')).substr(0, 8);
         }},
        {"v2 levels longer than the page", "run past their page",
         [](File& f) {
             f.columns[0].repetition = kOptional;
             f.columns[0].pages[0].kind = kDataV2;
             // Claims 1048576 bytes of levels inside a page of 24 bytes.
             f.columns[0].pages[0].def_length = 1 << 20;
         }},
        {"v2 with more nulls than values", "inconsistent data page header",
         [](File& f) {
             f.columns[0].pages[0].kind = kDataV2;
             // Four nulls among three values would leave a negative number of stored values.
             f.columns[0].pages[0].num_nulls = 4;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File f = base();
        c.alter(f);
        try {
            read(f);
            ADD_FAILURE() << "no error";
        } catch (const ParquetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The unaltered file must read, which shows that the failures above come from the alterations
    // and not from the base.
    EXPECT_EQ(read(base()).columns.at(0).values, (std::vector<double>{1, 2, 3}));
}

TEST(ParquetHostile, BrokenFootersFailCleanly) {
    // Frames a footer with its true length and both magics, as build does, so the reader gets past
    // the outer checks and has to parse the footer itself.
    auto wrap = [](const std::string& footer) {
        std::string s = "PAR1" + footer;
        const auto n = static_cast<std::uint32_t>(footer.size());
        for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xff);
        s += "PAR1";
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    Compact huge_list;
    huge_list.begin_element();
    // Announces 2^60 schema elements and then ends. Reserving memory for the announced count
    // before reading would already be fatal.
    huge_list.list(2, 12, std::uint64_t{1} << 60);
    Compact huge_string;
    huge_string.begin_element();
    huge_string.field(2, 8);
    // A string field written by hand, because str() would always give the true length; here 2^62
    // bytes are announced and none follow.
    huge_string.varint(std::uint64_t{1} << 62);
    // The raw byte lists break the frame instead of the footer: a footer length of 2147483647 in a
    // 12-byte file, two magics with no length between them, a wrong leading magic, and an empty
    // file.
    const std::vector<std::vector<std::uint8_t>> files = {
        wrap(huge_list.out),
        wrap(huge_string.out),
        wrap(std::string(100000, '\x1c')),  // structs nested without end
        wrap(std::string(20, '\xff')),      // a varint that never ends
        wrap("\x00"),                       // no schema, rows or groups
        {'P', 'A', 'R', '1', 0xff, 0xff, 0xff, 0x7f, 'P', 'A', 'R', '1'},
        {'P', 'A', 'R', '1', 'P', 'A', 'R', '1'},
        {'X', 'A', 'R', '1', 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'A', 'R', '1'},
        {},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(read_table_bytes(files[i], "broken"), ParquetError);
    }
    // A file that is not there must give the same error type as a broken one.
    EXPECT_THROW(tarsel_parquet::read_table(kFixtures / "no such file.parquet"), ParquetError);
}

TEST(ParquetHostile, TruncatedFilesFailCleanlyAtEveryCut) {
    for (const char* name : {"bars60_plain_ms.parquet", "bars700_snappy_us.parquet", "bars2000_gzip_ms.parquet",
                             "bars700_zstd_ns.parquet", "lz4_v1_us.parquet", "lz4raw_v2_ms.parquet",
                             "brotli_v1_ns.parquet", "delta_hyp_ms.parquet", "delta_v2_ns.parquet",
                             "split_v1_snappy_us.parquet", "split_hyp_ns.parquet"}) {
        SCOPED_TRACE(name);
        const auto bytes = load(name);
        ASSERT_GT(bytes.size(), 100u);
        // The last eight bytes are the footer length, lowest byte first, and the closing magic;
        // the footer ends right before them.
        const std::size_t footer_len = bytes[bytes.size() - 8] | bytes[bytes.size() - 7] << 8 |
                                       bytes[bytes.size() - 6] << 16 | bytes[bytes.size() - 5] << 24;
        const std::size_t footer_start = bytes.size() - 8 - footer_len;
        // Page indexes may sit between the last chunk and the footer; cuts there harm nothing.
        std::size_t data_end = 0;
        for (const auto& g :
             tarsel_parquet::detail::parse_file_meta(bytes.data() + footer_start, footer_len).row_groups)
            for (const auto& c : g.columns)
                data_end = std::max(
                    data_end, static_cast<std::size_t>(
                                  std::min(c.data_page_offset, c.dictionary_page_offset.value_or(c.data_page_offset)) +
                                  c.total_compressed_size));
        // The chunks must end beyond the 4-byte magic, or the data cuts below would have nothing
        // to cut.
        ASSERT_GT(data_end, 4u);
        const std::vector<std::uint8_t> tail(bytes.begin() + static_cast<std::ptrdiff_t>(footer_start), bytes.end());
        // Spreads about 400 cuts over the file. The lower bound of 1 matters for files under 400
        // bytes, where the division gives 0 and the loop would never advance.
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 400);
        for (std::size_t cut = 0; cut < bytes.size(); cut += step) {
            // Plainly cut: the footer is gone.
            std::vector<std::uint8_t> cut_file(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_THROW(read_table_bytes(cut_file, "cut"), ParquetError) << "cut at " << cut;
            // Cut data under an intact footer: the chunks now reach past the data.
            if (cut < data_end) {
                // The tail brings back the footer, its length and the magic, all still valid. The
                // footer's offsets describe the uncut file, so at least one chunk now misses some
                // of its bytes.
                cut_file.insert(cut_file.end(), tail.begin(), tail.end());
                EXPECT_THROW(read_table_bytes(cut_file, "cut"), ParquetError) << "data cut at " << cut;
            }
        }
        // A footer cut short, its length mended to match.
        for (std::size_t keep = 0; keep < footer_len; keep += std::max<std::size_t>(1, footer_len / 200)) {
            std::vector<std::uint8_t> f(bytes.begin(),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(footer_start + keep));
            // Writes the shortened length, so the frame is right again and the parser meets a
            // footer that simply stops partway.
            for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>((keep >> (8 * i)) & 0xff));
            f.insert(f.end(), {'P', 'A', 'R', '1'});
            EXPECT_THROW(read_table_bytes(f, "short footer"), ParquetError) << "footer kept " << keep;
        }
    }
}

// Changes one byte at a time, each time in a fresh copy. Reading and failing are both accepted,
// because a changed byte may be harmless or may already have had the new value.
TEST(ParquetHostile, FlippedBytesReadOrFailCleanly) {
    for (const char* name : {"bars60_plain_ms.parquet", "bars60_gzip_us.parquet", "bars700_zstd_ns.parquet",
                             "bars2000_gzip_ms.parquet", "bars2000_snappy_ns.parquet", "lz4_v1_us.parquet",
                             "lz4raw_v2_ms.parquet", "brotli_v2_plain_us.parquet", "delta_hyp_ms.parquet",
                             "delta_v1_zstd_ms.parquet", "split_v2_lz4raw_ns.parquet", "split_hyp_ns.parquet"}) {
        SCOPED_TRACE(name);
        const auto bytes = load(name);
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 300);
        for (std::size_t i = 0; i < bytes.size(); i += step) {
            // Inverting flips every bit of the byte. In a varint, 0x7f is the largest value that
            // ends in one byte, and 0 also reads as the end of a struct.
            for (std::uint8_t v : {static_cast<std::uint8_t>(bytes[i] ^ 0xff), std::uint8_t{0x7f}, std::uint8_t{0}}) {
                auto damaged = bytes;
                damaged[i] = v;
                // The cast to int makes the message show a number where the byte type would print
                // a character.
                ASSERT_TRUE(reads_or_fails_cleanly(damaged)) << "byte " << i << " set to " << int{v};
            }
        }
        // The footer is where lengths and counts live: try it more densely.
        const std::size_t footer_len = bytes[bytes.size() - 8] | bytes[bytes.size() - 7] << 8;
        const std::size_t footer_step = std::max<std::size_t>(1, footer_len / 400);
        // Ends before the last eight bytes, so the length and the magic are touched only by the
        // wider pass above.
        for (std::size_t i = bytes.size() - 8 - footer_len; i < bytes.size() - 8; i += footer_step) {
            // In a varint, 0xff says that more bytes follow and so swallows the next field, while
            // 0x3f stands alone and decodes to -32 as a signed number.
            for (std::uint8_t v : {std::uint8_t{0xff}, std::uint8_t{0x3f}}) {
                auto damaged = bytes;
                damaged[i] = v;
                ASSERT_TRUE(reads_or_fails_cleanly(damaged)) << "footer byte " << i << " set to " << int{v};
            }
        }
    }
}

}  // namespace
