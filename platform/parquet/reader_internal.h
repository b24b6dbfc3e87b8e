#pragma once
// The reader over bytes already in memory; `name` only labels error messages. Tests use it to feed
// altered files without writing each one to disk.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/parquet/tarsel_parquet.h"

namespace tarsel_parquet::detail {

Table read_table_bytes(const std::vector<std::uint8_t>& file, const std::string& name);

}  // namespace tarsel_parquet::detail
