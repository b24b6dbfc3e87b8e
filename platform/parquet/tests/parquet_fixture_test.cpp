// Files written by independent writers (see fixtures/gen.mjs) read back to the values those writers
// were given.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/parquet/tarsel_parquet.h"

namespace {

using tarsel_parquet::ColumnKind;

const std::filesystem::path kFixtures = TARSEL_PARQUET_FIXTURES;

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
            s >> f.file >> word >> f.rows >> word >> ncols;
            files.push_back(f);
        } else if (tag == "col" && !files.empty()) {
            ExpectedColumn c;
            std::string first, last, sum, wsum;
            s >> c.name >> c.kind >> c.valid >> first >> last >> sum >> wsum;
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

void expect_same(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-12 + 1e-9) << what;
}

TEST(ParquetFixtures, EveryFileReadsToItsWrittenValues) {
    const auto files = load_expected();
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
            ASSERT_EQ(got.values.size(), f.rows);
            ASSERT_EQ(got.valid.size(), f.rows);
            std::size_t valid = 0;
            double sum = 0, wsum = 0;
            for (std::size_t r = 0; r < f.rows; ++r) {
                if (!got.valid[r]) {
                    EXPECT_TRUE(std::isnan(got.values[r])) << "row " << r;
                    continue;
                }
                ++valid;
                sum += got.values[r];
                wsum += got.values[r] * static_cast<double>(r % 13);
            }
            EXPECT_EQ(valid, want.valid);
            expect_same(want.first, got.values.front(), "first");
            expect_same(want.last, got.values.back(), "last");
            expect_same(want.sum, sum, "sum");
            expect_same(want.wsum, wsum, "weighted sum");
        }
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

}  // namespace
