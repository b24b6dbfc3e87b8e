#pragma once
// Stand-in for the outside module that names the base data directory.
#include <filesystem>
#include <stdexcept>

#include "common/env.h"

namespace tarsel_paths {

class PathsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The base data directory: TARSEL_DATA_DIR when set, else the per-user data directory
// ($XDG_DATA_HOME/tarsel or ~/.local/share/tarsel; %LOCALAPPDATA%\tarsel on Windows),
// created when missing. Throws PathsError when no directory can be named or used.
std::filesystem::path resolve_data_dir(const common::Env& env);

// The process's base data directory, resolved once from the process environment.
const std::filesystem::path& DATA_DIR();

// The folder of the running program's file; the current directory when the system cannot name
// the file, "." when neither is known.
std::filesystem::path program_dir();

}  // namespace tarsel_paths
