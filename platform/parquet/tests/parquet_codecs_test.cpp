// The LZ4 forms, BROTLI, DELTA_BINARY_PACKED and BYTE_STREAM_SPLIT: layouts the fixtures' writers do
// not produce, and damaged pages, hand-built or cut from the fixtures. Every damaged file fails with
// ParquetError (run under ASan too).
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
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

namespace {

using namespace parquet_test;
using tarsel_parquet::ParquetError;
using tarsel_parquet::Table;
using tarsel_parquet::detail::read_table_bytes;


// Unsigned varint, seven bits a byte with the lowest first: 128 becomes 0x80 0x01. The delta
// header uses the same form as Thrift compact, so the builder's encoder serves for both.
std::string uleb(std::uint64_t v) {
    Compact c;
    c.varint(v);
    return c.out;
}

// Zigzag maps small negatives to small unsigned numbers, so 5 is written as 10 and -3 as 5, one
// byte each.
std::string zz(std::int64_t v) {
    return uleb(Compact::zigzag(v));
}

// A page of one column whose payload is `payload` as given, `n` values.
File one_page(int type, int encoding, std::string payload, std::int64_t n, int codec = 0) {
    // The page, the column and the file all claim `n` values whatever the payload holds, which
    // lets a test make the two disagree. The uncompressed size is not set here; tests that use a
    // codec set it on the returned File.
    Column c{"x", type};
    c.codec = codec;
    Page p;
    p.payload = std::move(payload);
    p.num_values = n;
    p.encoding = encoding;
    c.pages = {p};
    return File{n, std::nullopt, {c}};
}

// Looks for `message` anywhere in the text, since the reader puts the file and column names in
// front. An exception of another type is not caught here and fails the test by itself.
void expect_error(const File& f, const std::string& message) {
    try {
        read_table_bytes(build(f), "built");
        ADD_FAILURE() << "no error";
    } catch (const ParquetError& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
}

// 5, 7, 4 as one block of 128 values in four miniblocks: min delta -3, the rest at width 3.
std::string delta_5_7_4(std::uint64_t total = 3) {
    // The deltas are 2 and -3; less the minimum of -3 they are 5 and 0, which packed at 3 bits
    // from the low end give the byte 0x05. A miniblock of 32 values at width 3 takes 12 bytes,
    // hence 11 zeros of padding. `total` can be given a wrong value while the rest stays valid.
    return uleb(128) + uleb(4) + uleb(total) + zz(5) + zz(-3) + std::string("\x03\x00\x00\x00", 4) + "\x05" +
           std::string(11, '\0');
}

TEST(ParquetDelta, LayoutsBeyondTheWritersDefaults) {
    // Cutting the payload to 11 bytes keeps the 10 of header, minimum and widths plus the one byte
    // that holds both deltas. The total counts the first value, so a total of 1 has no block at
    // all. In the width 33 case the deltas are +4294967295 and -4294967295; less the minimum they
    // are 0x1FFFFFFFE and 0, and a miniblock takes 32 * 33 / 8 = 132 bytes, 5 written out and 127
    // zeros.
    const struct {
        const char* what;
        int type;
        std::string payload;
        std::vector<double> want;
    } cases[] = {
        {"one block", kInt64, delta_5_7_4(), {5, 7, 4}},
        {"last miniblock without its padding", kInt64, delta_5_7_4().substr(0, 11), {5, 7, 4}},
        {"a single value and no block", kInt32, uleb(128) + uleb(4) + uleb(1) + zz(-9), {-9}},
        // 256 values a block in 8 miniblocks of 32, width 0: a constant step.
        {"wider blocks of constant steps", kInt32,
         uleb(256) + uleb(8) + uleb(40) + zz(100) + zz(-2) + std::string(8, '\0'),
         [] {
             // The first value and 39 steps of -2, from 100 down to 22. The steps fill one
             // miniblock of 32 and run 7 into the next, so the reader has to cross a miniblock
             // boundary.
             std::vector<double> v;
             for (int i = 0; i < 40; ++i) v.push_back(100 - 2 * i);
             return v;
         }()},
        // INT32 sums wrap at 32 bits: 2^31-1 then +1 is -2^31.
        {"INT32 deltas wrap", kInt32,
         uleb(128) + uleb(4) + uleb(2) + zz(std::numeric_limits<std::int32_t>::max()) + zz(1) + std::string(4, '\0'),
         {2147483647.0, -2147483648.0}},
        // Full 64-bit deltas: from INT64_MIN to INT64_MAX in one step of width 64.
        {"INT64 width 64", kInt64,
         uleb(128) + uleb(4) + uleb(2) + zz(std::numeric_limits<std::int64_t>::min()) + zz(0) + "\x40" +
             std::string(3, '\0') + std::string(8, '\xff') + std::string(31 * 8, '\0'),
         {-9223372036854775808.0, 9223372036854775807.0}},
        // INT32 deltas taken in 64 bits: from INT32_MIN to INT32_MAX and back needs width 33.
        {"INT32 width 33", kInt32,
         uleb(128) + uleb(4) + uleb(3) + zz(std::numeric_limits<std::int32_t>::min()) + zz(-4294967295LL) + "\x21" +
             std::string(3, '\0') + std::string("\xfe\xff\xff\xff\x01", 5) + std::string(127, '\0'),
         {-2147483648.0, 2147483647.0, -2147483648.0}},
        {"declared total beyond the page's values", kInt64, delta_5_7_4(1000), {5, 7, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The page declares as many values as the case expects, so a header total of 1000 is
        // tested against a page of 3.
        const auto n = static_cast<std::int64_t>(c.want.size());
        const Table t = read_table_bytes(build(one_page(c.type, 5, c.payload, n)), "built");
        ASSERT_EQ(t.columns.size(), 1u);
        // Exact comparison is intended, as the values are integers converted to double. INT64_MAX
        // and the literal it is compared with both round to 2^63.
        EXPECT_EQ(t.columns[0].values, c.want);
    }
}

TEST(ParquetDelta, BadHeadersCountsAndWidthsFailCleanly) {
    // The part of delta_5_7_4 after its three header numbers. It is valid, so a case that puts a
    // bad number in front can fail only on that number.
    const std::string good_tail = zz(5) + zz(-3) + std::string("\x03\x00\x00\x00", 4) + "\x05" + std::string(11, '\0');
    // A 64-bit varint has at most ten bytes, and nine 0xff bytes already hold 63 bits, so a tenth
    // byte of 0x02 sets bit 64. Width 65 is followed by 600 bytes, more than the 260 a miniblock
    // would need, so shortage cannot be the cause; width 255 has nothing after it, so the width
    // must be checked before the length.
    const struct {
        const char* what;
        int type;
        std::string payload;
        const char* message;
    } cases[] = {
        {"empty page", kInt64, "", "truncated delta header"},
        {"header cut short", kInt64, uleb(128) + uleb(4), "truncated delta header"},
        {"varint that never ends", kInt64, std::string(12, '\xff'), "oversized delta header"},
        {"varint past 64 bits", kInt64, std::string(9, '\xff') + "\x02", "oversized delta header"},
        {"block size zero", kInt64, uleb(0) + uleb(4) + uleb(3) + good_tail, "invalid delta block size"},
        {"block size not a multiple of 128", kInt64, uleb(100) + uleb(4) + uleb(3) + good_tail,
         "invalid delta block size"},
        {"block size beyond 32 bits", kInt64, uleb(std::uint64_t{1} << 40) + uleb(4) + uleb(3) + good_tail,
         "invalid delta block size"},
        {"no miniblocks", kInt64, uleb(128) + uleb(0) + uleb(3) + good_tail, "invalid delta miniblock count"},
        {"miniblocks not dividing the block", kInt64, uleb(128) + uleb(3) + uleb(3) + good_tail,
         "invalid delta miniblock count"},
        {"miniblocks of 16 values", kInt64, uleb(128) + uleb(8) + uleb(3) + good_tail,
         "invalid delta miniblock count"},
        {"huge miniblock count", kInt64, uleb(128) + uleb(std::uint64_t{1} << 62) + uleb(3) + good_tail,
         "invalid delta miniblock count"},
        {"fewer values than the page", kInt64, delta_5_7_4(2), "fewer values than it declares"},
        {"widths cut short", kInt64, uleb(128) + uleb(4) + uleb(3) + zz(5) + zz(-3) + "\x03", "truncated delta block"},
        {"miniblock cut short", kInt64, uleb(128) + uleb(4) + uleb(3) + zz(5) + zz(-3) + std::string("\x20\0\0\0", 4),
         "truncated delta miniblock"},
        {"width beyond INT64", kInt64, uleb(128) + uleb(4) + uleb(3) + zz(5) + zz(-3) + std::string("\x41\0\0\0", 4) +
                                           std::string(600, '\0'),
         "invalid bit width 65"},
        {"width beyond 64 on INT32", kInt32, uleb(128) + uleb(4) + uleb(3) + zz(5) + zz(-3) +
                                                 std::string("\x41\0\0\0", 4) + std::string(600, '\0'),
         "invalid bit width 65"},
        {"width 255", kInt64, uleb(128) + uleb(4) + uleb(3) + zz(5) + zz(-3) + std::string("\xff\0\0\0", 4),
         "invalid bit width 255"},
        {"no block after the first value", kInt64, uleb(128) + uleb(4) + uleb(3) + zz(5), "truncated delta block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each page declares 3 values, which is what makes a header total of 2 too few.
        expect_error(one_page(c.type, 5, c.payload, 3), c.message);
    }
}

// Byte k of each value goes into stream k, and the streams follow one another. Of 5 values, byte 3
// of value 1 lands at 3 * 5 + 1 = 16.
std::string split(const std::vector<double>& v) {
    const std::string bytes = plain(v);
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t k = 0; k < 8; ++k) out[k * v.size() + i] = bytes[8 * i + k];
    return out;
}

TEST(ParquetSplit, StreamsOfThePageAndBadSizes) {
    const std::vector<double> v = {1.5, -0.0, 1e300, -7.25, 3.0};
    const Table t = read_table_bytes(build(one_page(kDouble, 9, split(v), 5)), "built");
    ASSERT_EQ(t.columns.size(), 1u);
    EXPECT_EQ(t.columns[0].values, v);
    // -0.0 compares equal to 0.0, so the vector comparison above would not notice a lost sign bit.
    EXPECT_TRUE(std::signbit(t.columns[0].values[1]));

    // An optional column: the streams hold only the values present.
    Column opt{"x", kDouble, kOptional};
    // Four values are declared but only two are stored. The level bytes are a bit-packed run: 0x03
    // announces one group of eight and 0x05 has bits 0 and 2 set.
    Page p;
    p.num_values = 4;
    p.encoding = 9;
    p.payload = with_length(std::string("\x03\x05", 2)) + split({2.0, 4.0});  // levels 1,0,1,0
    opt.pages = {p};
    const Table o = read_table_bytes(build(File{4, std::nullopt, {opt}}), "built");
    // The null slots are checked through `valid` alone, because they hold NaN and NaN never
    // compares equal.
    EXPECT_EQ(o.columns.at(0).values[0], 2.0);
    EXPECT_EQ(o.columns.at(0).values[2], 4.0);
    EXPECT_EQ(o.columns.at(0).valid, (std::vector<unsigned char>{1, 0, 1, 0}));

    // Five doubles take 40 bytes: 39 do not divide into eight streams, while 32 divide evenly but
    // hold just four values.
    expect_error(one_page(kDouble, 9, split(v).substr(0, 39), 5), "not a multiple of its values");
    expect_error(one_page(kDouble, 9, split(v).substr(0, 32), 5), "fewer values than it declares");
    expect_error(one_page(kInt32, 9, "", 1), "fewer values than it declares");
}

// The buffer starts at LZ4's worst-case size and is trimmed to what was written. The result is a
// bare block that does not record its decoded size, so the page header has to supply it.
std::string lz4_block(const std::string& raw) {
    std::string out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))), '\0');
    const int n =
        LZ4_compress_default(raw.data(), out.data(), static_cast<int>(raw.size()), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Big-endian, as Hadoop's framing writes its lengths: 200 becomes 00 00 00 c8.
std::string be32(std::size_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
    return s;
}

TEST(ParquetLz4, HadoopBlocksAndTheBareBlockOfOlderWriters) {
    std::vector<double> v;
    for (int i = 0; i < 64; ++i) v.push_back(18000.0 + 0.25 * i);
    const std::string raw = plain(v);
    // 64 doubles make 512 bytes, split into 200 and 312. Each Hadoop block is its decoded length,
    // its compressed length and then the data.
    const std::string a = raw.substr(0, 200), b = raw.substr(200);
    const std::string hadoop = be32(a.size()) + be32(lz4_block(a).size()) + lz4_block(a) + be32(b.size()) +
                               be32(lz4_block(b).size()) + lz4_block(b);
    // Codec 5 appears with both layouts, so the reader must tell them apart from the page's bytes.
    const struct {
        const char* what;
        int codec;
        std::string payload;
    } cases[] = {
        {"LZ4_RAW", 7, lz4_block(raw)},
        {"LZ4 in two Hadoop blocks", 5, hadoop},
        {"LZ4 as a bare block", 5, lz4_block(raw)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File f = one_page(kDouble, 0, c.payload, 64, c.codec);
        f.columns[0].pages[0].uncompressed_size = static_cast<std::int64_t>(raw.size());
        const Table t = read_table_bytes(build(f), "built");
        EXPECT_EQ(t.columns.at(0).values, v);
    }

    // The true size is 512, so 513 and 511 miss it by one on either side. The shortened Hadoop
    // payload keeps its first block whole and yields 200 bytes of the 512. The 1 MiB case lies
    // under the reader's 16 MiB budget floor, so it expects a tighter limit than that one.
    const struct {
        const char* what;
        int codec;
        std::string payload;
        std::int64_t size;
        const char* message;
    } bad[] = {
        {"raw block shorter than declared", 7, lz4_block(raw), 513, "lz4 page is corrupt or of the wrong size"},
        {"raw block longer than declared", 7, lz4_block(raw), 511, "lz4 page is corrupt or of the wrong size"},
        {"Hadoop block beyond the page's size", 5, be32(4096) + be32(lz4_block(raw).size()) + lz4_block(raw), 512,
         "lz4 page is corrupt"},
        {"Hadoop block length past the page", 5, be32(512) + be32(1 << 30) + lz4_block(raw), 512,
         "lz4 page is corrupt"},
        {"Hadoop blocks short of the page", 5, hadoop.substr(0, 8 + lz4_block(a).size()), 512, "lz4 page is corrupt"},
        {"garbage", 7, std::string(40, '\xff'), 512, "lz4 page is corrupt"},
        {"huge declared size", 7, lz4_block(raw), std::numeric_limits<std::int32_t>::max(),
         "more data than the file can hold"},
        {"huge declared size, Hadoop", 5, hadoop, 1 << 20, "more data than the file can hold"},
        {"brotli garbage", 4, std::string(40, '\xff'), 512, "brotli page is corrupt"},
        {"brotli huge declared size", 4, std::string(40, '\xff'), std::numeric_limits<std::int32_t>::max(),
         "more data than the file can hold"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        File f = one_page(kDouble, 0, c.payload, 64, c.codec);
        // Replaces the size that the page header declares while leaving the compressed bytes as
        // they are.
        f.columns[0].pages[0].uncompressed_size = c.size;
        expect_error(f, c.message);
    }
}

// The first data page of the leaf `leaf` in the first row group: where its bytes start and its header.
struct PageAt {
    std::size_t data = 0;  // offset of the page's bytes after its header
    tarsel_parquet::detail::PageHeader header;
};

// Finds the page through the file's own footer, so the damage tests need no fixed offsets. The
// file is taken to be intact, since the footer length is used unchecked.
PageAt first_page(const std::vector<std::uint8_t>& bytes, std::size_t leaf) {
    const std::size_t footer_len = bytes[bytes.size() - 8] | bytes[bytes.size() - 7] << 8 |
                                   bytes[bytes.size() - 6] << 16 | bytes[bytes.size() - 5] << 24;
    const auto meta = tarsel_parquet::detail::parse_file_meta(bytes.data() + bytes.size() - 8 - footer_len, footer_len);
    const auto& c = meta.row_groups.at(0).columns.at(leaf);
    // The data page offset is used even if a dictionary page comes first, so this lands on values
    // and not on the dictionary.
    auto at = static_cast<std::size_t>(c.data_page_offset);
    PageAt p;
    // A header does not say beforehand how long it is, so the parser gets the rest of the file and
    // reports the length in header_size.
    p.header = tarsel_parquet::detail::parse_page_header(bytes.data() + at, bytes.size() - at);
    p.data = at + p.header.header_size;
    return p;
}

TEST(ParquetHostile, FixturePagesWithBadLengthsCountsAndWidthsFailCleanly) {
    // hyparquet's uncompressed DELTA file: ts_event's first page starts with the block header.
    const auto delta = load("delta_hyp_ms.parquet");
    const PageAt ts = first_page(delta, 0);
    // The offsets below are worked out from this layout. If the fixture changes, these assertions
    // stop the test before it damages unrelated bytes.
    ASSERT_EQ(ts.header.type, 3);  // data page v2, no levels: the values start the page
    ASSERT_EQ(delta[ts.data], 0x80);
    ASSERT_EQ(delta[ts.data + 1], 0x01);  // 128 values a block
    ASSERT_EQ(delta[ts.data + 2], 0x04);  // in 4 miniblocks
    // After the total and the first value: the first block's min delta, then its widths.
    std::size_t pos = ts.data + 3;
    std::vector<std::size_t> ends;
    // Steps over three varints: the total, the first value and the minimum delta. The condition's
    // increment also consumes the last byte of each, so the loop body is empty and `pos` ends on
    // the first width byte.
    for (int field = 0; field < 3; ++field) {
        while (delta[pos++] & 0x80) {
        }
        ends.push_back(pos);
    }
    const std::size_t widths = pos;
    // A total of one value, spelt in as many bytes as the real one.
    std::vector<std::uint8_t> one(ends[0] - (ts.data + 3), 0x80);
    one.front() |= 0x01;
    one.back() &= 0x7f;

    // lz4_v1_us.parquet: the Rust writer's LZ4 in Hadoop's framing.
    const auto lz4 = load("lz4_v1_us.parquet");
    const PageAt lz = first_page(lz4, 0);
    ASSERT_EQ(lz.header.type, 0);
    const auto be = [&](std::size_t at) {
        return std::size_t{lz4[at]} << 24 | std::size_t{lz4[at + 1]} << 16 | std::size_t{lz4[at + 2]} << 8 |
               std::size_t{lz4[at + 3]};
    };
    // Together these two checks show that a single Hadoop block fills the page: its decoded length
    // is the page's, and its compressed length plus the 8 bytes of lengths is the page's
    // compressed size.
    ASSERT_EQ(be(lz.data), static_cast<std::size_t>(lz.header.uncompressed_page_size));
    ASSERT_EQ(be(lz.data + 4) + 8, static_cast<std::size_t>(lz.header.compressed_page_size));

    // `bytes` overwrites the file's content from offset `at`; nothing is inserted or removed.
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* file;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // 0x81 0x01 is the varint 129. Width 255 goes into the second miniblock's width, so widths
    // after the first are tested too. The last Hadoop case lowers only the low byte of the
    // compressed length, at offset 7 of the page.
    const Case cases[] = {
        {"block size 129", &delta, ts.data, {0x81, 0x01}, "invalid delta block size 129"},
        {"no miniblocks", &delta, ts.data + 2, {0x00}, "invalid delta miniblock count 0"},
        {"three miniblocks", &delta, ts.data + 2, {0x03}, "invalid delta miniblock count 3"},
        {"a total of one value", &delta, ts.data + 3, one, "fewer values than it declares"},
        {"width 65", &delta, widths, {65}, "invalid bit width 65"},
        {"width 255", &delta, widths + 1, {255}, "invalid bit width 255"},
        {"Hadoop length beyond the page", &lz4, lz.data, {0xff, 0xff, 0xff, 0xff}, "lz4 page is corrupt"},
        {"Hadoop block length beyond the page", &lz4, lz.data + 4, {0x7f, 0xff, 0xff, 0xff}, "lz4 page is corrupt"},
        {"Hadoop block length short", &lz4, lz.data + 7, {static_cast<std::uint8_t>(lz4[lz.data + 7] - 1)},
         "lz4 page is corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the cases do not affect one another and the originals
        // stay whole for the final check.
        auto damaged = *c.file;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.at));
        try {
            read_table_bytes(damaged, "damaged");
            ADD_FAILURE() << "no error";
        } catch (const ParquetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The column prefix is added while a chunk is being decoded, so finding it shows that
            // the footer was still accepted and the page itself failed.
            EXPECT_NE(std::string(e.what()).find("column "), std::string::npos) << e.what();
        }
    }
    // Both originals must still read; otherwise the failures above could come from the fixtures
    // and not from the damage.
    EXPECT_NO_THROW(read_table_bytes(delta, "intact"));
    EXPECT_NO_THROW(read_table_bytes(lz4, "intact"));
}

}  // namespace
