#pragma once
// Text helpers the two --summary reports share. Widths count code points.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// Left-aligned in a field of width characters (a longer text is kept whole).
std::string ljust(std::string_view text, std::size_t width);
// Right-aligned in a field of width characters.
std::string rjust(std::string_view text, std::size_t width);
// Characters 12 to 19 of a stored stamp (its clock time HH:MM:SS); "" when absent or short.
std::string clock_part(const Value& stamp);

// The database programs' command line: "--summary" anywhere prints summary(db_path) to out,
// otherwise create(db_path) creates or upgrades the database and "initialized <path>" is
// printed. A database another program holds is waited for (one line on err says so) up to
// wait.max_s. A failure goes to err as one line; returns the exit code (0 or 1).
int db_command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path,
                    std::ostream& out, std::ostream& err,
                    const std::function<void(const std::filesystem::path&, std::ostream&)>& summary,
                    const std::function<void(const std::filesystem::path&, int busy_ms)>& create,
                    const LockWait& wait = {});

}  // namespace tarsel_sqlite
