#include "platform/parquet/tarsel_parquet.h"

namespace tarsel_parquet {

const Column* Table::column(std::string_view name) const {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

Table read_table(const std::filesystem::path& path) {
    throw ParquetError("parquet reader not available: " + path.string());
}

}  // namespace tarsel_parquet
