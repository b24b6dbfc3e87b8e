// Fuzz entry of the bridge line path: each input is a stream of lines applied to a fresh
// thread-less client, after which every reader must still hand out finite numbers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "feed/fuzz/reader_check.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing_support::TempDir probe_dir;
    testing_support::FakeClock clock;
    auto client = bridge_feed::check::threadless_client(&clock, probe_dir.path());
    bridge_feed::check::feed_lines(*client, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string bad = bridge_feed::check::first_nonfinite_reader(*client);
    if (!bad.empty()) {
        std::fprintf(stderr, "non-finite output from %s\n", bad.c_str());
        std::abort();
    }
    return 0;
}
