// The process-wide module reads the real environment at first use; point it at a private data
// directory and the default market before any test runs.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

struct ProcessEnv {
    std::filesystem::path dir;
    ProcessEnv() {
        dir = std::filesystem::temp_directory_path() /
              ("tarsel-desk1-tests-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("TARSEL_DATA_DIR", dir.c_str(), 1);
        for (const char* v : {"TARSEL_INSTRUMENT", "GEX_TRENDBLOCK", "GEX_SIM", "TARSEL_CUSTOMER"})
            ::unsetenv(v);
    }
    ~ProcessEnv() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const ProcessEnv process_env;

}  // namespace
