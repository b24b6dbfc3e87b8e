// Files written by independent writers (see fixtures/gen.mjs) read back to the values those writers
// were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/parquet/tarsel_parquet.h"
#include "platform/parquet/tests/parquet_file_builder.h"

namespace {

using parquet_test::kFixtures;
using tarsel_parquet::ColumnKind;

// What one column must read back to. The sums cover valid rows only, and wsum weights each value
// by its row number modulo 13.
struct ExpectedColumn {
    std::string name, kind;
    std::size_t valid = 0;
    double first = 0, last = 0, sum = 0, wsum = 0;
};

struct ExpectedFile {
    std::string file;
    std::size_t rows = 0;
    std::vector<ExpectedColumn> columns;
};

// Parses a line-based list in which a "file" line opens an entry and the "col" lines after it
// belong to that entry. A missing list gives an empty result, which the caller's minimum file
// count turns into a failure.
std::vector<ExpectedFile> load_expected() {
    std::ifstream in(kFixtures / "expected.txt");
    std::vector<ExpectedFile> files;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag, word;
        s >> tag;
        if (tag == "file") {
            ExpectedFile f;
            std::size_t ncols = 0;
            // The extra word reads step over the labels between the numbers. The column count is
            // read but not stored, since the "col" lines supply it.
            s >> f.file >> word >> f.rows >> word >> ncols;
            files.push_back(f);
        } else if (tag == "col" && !files.empty()) {
            ExpectedColumn c;
            std::string first, last, sum, wsum;
            s >> c.name >> c.kind >> c.valid >> first >> last >> sum >> wsum;
            // The numbers are taken as text first because std::stod accepts "nan", which stream
            // extraction into a double does not do reliably. A first or last row that is null is
            // written that way.
            c.first = std::stod(first);
            c.last = std::stod(last);
            c.sum = std::stod(sum);
            c.wsum = std::stod(wsum);
            files.back().columns.push_back(c);
        }
    }
    return files;
}

const char* kind_name(ColumnKind k) {
    switch (k) {
        case ColumnKind::Int32: return "int32";
        case ColumnKind::Int64: return "int64";
        case ColumnKind::Float: return "float";
        case ColumnKind::Double: return "double";
        case ColumnKind::Timestamp: return "timestamp";
    }
    return "?";
}

// NaN equals nothing, itself included, so it needs its own branch. Otherwise the tolerance is
// relative plus a small absolute part: an expected 1e6 allows about 1e-6, an expected 0 allows
// 1e-9.
void expect_same(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-12 + 1e-9) << what;
}

TEST(ParquetFixtures, EveryFileReadsToItsWrittenValues) {
    const auto files = load_expected();
    // Without a minimum, an empty or missing list would let the loop below pass without reading
    // anything.
    ASSERT_GE(files.size(), 8u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const auto table = tarsel_parquet::read_table(kFixtures / f.file);
        EXPECT_EQ(table.rows, f.rows);
        // The text and boolean columns are skipped; the rest keep file order.
        ASSERT_EQ(table.columns.size(), f.columns.size());
        for (std::size_t i = 0; i < f.columns.size(); ++i) {
            const auto& want = f.columns[i];
            const auto& got = table.columns[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.name, want.name);
            EXPECT_STREQ(kind_name(got.kind), want.kind.c_str());
            // These two are assertions because the row loop indexes both vectors up to f.rows.
            ASSERT_EQ(got.values.size(), f.rows);
            ASSERT_EQ(got.valid.size(), f.rows);
            std::size_t valid = 0;
            double sum = 0, wsum = 0;
            for (std::size_t r = 0; r < f.rows; ++r) {
                // A null must show in both places: its valid flag is 0 and its value is NaN. It is
                // left out of the sums, which a single NaN would spoil.
                if (!got.valid[r]) {
                    EXPECT_TRUE(std::isnan(got.values[r])) << "row " << r;
                    continue;
                }
                ++valid;
                sum += got.values[r];
                // The plain sum cannot see two rows swapped. The weight makes order count:
                // swapping rows 0 and 1 changes this sum by the difference of their values.
                wsum += got.values[r] * static_cast<double>(r % 13);
            }
            EXPECT_EQ(valid, want.valid);
            expect_same(want.first, got.values.front(), "first");
            expect_same(want.last, got.values.back(), "last");
            expect_same(want.sum, sum, "sum");
            expect_same(want.wsum, wsum, "weighted sum");
        }
        // Skipped columns must not be found by name among the columns that were read.
        EXPECT_EQ(table.column("symbol"), nullptr);
        EXPECT_EQ(table.column("flag"), nullptr);
    }
}

TEST(ParquetFixtures, StampsAreEpochSecondsWhateverTheUnit) {
    // 2024-03-04 23:00 UTC, one-minute bars; the ms and us files carry a quarter second.
    const struct {
        const char* file;
        double offset;
    } cases[] = {{"bars60_plain_ms.parquet", 0.25}, {"bars700_snappy_us.parquet", 0}, {"bars2000_snappy_ns.parquet", 0},
                 {"bars60_gzip_us.parquet", 0.25},  {"bars700_zstd_ns.parquet", 0},   {"bars2000_gzip_ms.parquet", 0}};
    // Row 59 of a file with offset 0.25 must read 1709596740.25. Doubles near this size are about
    // 2.4e-7 apart, so the comparison allows roughly a microsecond, which is too fine to miss a
    // wrong unit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto table = tarsel_parquet::read_table(kFixtures / c.file);
        const auto* ts = table.column("ts_event");
        ASSERT_NE(ts, nullptr);
        EXPECT_EQ(ts->kind, ColumnKind::Timestamp);
        for (std::size_t r = 0; r < table.rows; ++r)
            ASSERT_DOUBLE_EQ(ts->values[r], 1709593200.0 + 60.0 * static_cast<double>(r) + c.offset) << "row " << r;
    }
}

// The LZ4, LZ4_RAW and BROTLI codecs and the DELTA_BINARY_PACKED and BYTE_STREAM_SPLIT encodings,
// each from two writers where both write it: every value bit for bit (fixtures/gen_codecs.mjs).
std::string row_hash(const tarsel_parquet::Column& c) {
    // FNV-1a over the rows in order. A null adds the single byte 0 and its stored value is
    // ignored; a valid row adds 1 and then its eight bytes, so a null and a 0.0 hash differently.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&](unsigned char b) { h = (h ^ b) * 0x100000001b3ULL; };
    for (std::size_t r = 0; r < c.values.size(); ++r) {
        if (!c.valid[r]) {
            mix(0);
            continue;
        }
        mix(1);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &c.values[r], sizeof bits);
        // Taking the bytes by shifting, lowest first, gives the same hash whatever the host's byte
        // order.
        for (int k = 0; k < 8; ++k) mix(static_cast<unsigned char>(bits >> (8 * k)));
    }
    // Sixteen hex digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

TEST(ParquetFixtures, NewerCodecsAndEncodingsReadBitExact) {
    std::ifstream in(kFixtures / "expected_codecs.txt");
    ASSERT_TRUE(in) << "expected_codecs.txt";
    // Holds the table of the latest "file" line for the "col" lines below it; while it is empty,
    // "col" lines are ignored.
    std::optional<tarsel_parquet::Table> table;
    std::string file;
    std::size_t files = 0, next = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag, word;
        s >> tag;
        if (tag == "file") {
            std::size_t rows = 0, ncols = 0;
            s >> file >> word >> rows >> word >> ncols;
            SCOPED_TRACE(file);
            table = tarsel_parquet::read_table(kFixtures / file);
            ++files;
            next = 0;
            EXPECT_EQ(table->rows, rows);
            EXPECT_EQ(table->columns.size(), ncols);
            // Text and booleans are listed as skipped, not read and not an error.
            ASSERT_NE(table->skipped_column("symbol"), nullptr);
            EXPECT_EQ(table->skipped_column("symbol")->why, "type BYTE_ARRAY");
            // The flag column is checked only where it is listed, whereas symbol must be listed
            // for every file.
            if (const auto* flag = table->skipped_column("flag")) {
                EXPECT_EQ(flag->why, "type BOOLEAN");
            }
        } else if (tag == "col" && table) {
            std::string name, kind, hash;
            std::size_t valid = 0;
            s >> name >> kind >> valid >> hash;
            SCOPED_TRACE(file + " " + name);
            // Columns are matched by position, so order is tested as well. The assertion protects
            // the index when the list names more columns than were read.
            ASSERT_LT(next, table->columns.size());
            const auto& got = table->columns[next++];
            EXPECT_EQ(got.name, name);
            EXPECT_STREQ(kind_name(got.kind), kind.c_str());
            ASSERT_EQ(got.values.size(), table->rows);
            ASSERT_EQ(got.valid.size(), table->rows);
            // Counts entries equal to exactly 1, so another nonzero flag would not count as valid.
            EXPECT_EQ(static_cast<std::size_t>(std::count(got.valid.begin(), got.valid.end(), 1)), valid);
            EXPECT_EQ(row_hash(got), hash);
        }
    }
    EXPECT_GE(files, 12u);
}

}  // namespace
