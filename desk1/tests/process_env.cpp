// The process-wide module reads the real environment at first use; point it at a private data
// directory and the default market before any test runs.
#include "platform/process_env/process_env.h"
#include "testing/temp_dir.h"

namespace {

struct ProcessEnv {
    testing_support::TempDir dir{"tarsel-desk1-tests"};
    ProcessEnv() {
        process_env::set("TARSEL_DATA_DIR", dir.path().string());
        for (const char* v : {"TARSEL_INSTRUMENT", "GEX_TRENDBLOCK", "GEX_SIM", "TARSEL_CUSTOMER"})
            process_env::unset(v);
    }
};

const ProcessEnv process_env_for_tests;

}  // namespace
