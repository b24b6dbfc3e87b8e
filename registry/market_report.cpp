// Prints the market this process resolves to: code, name, bridge port and data directory.
#include <cstdio>

#include "registry/tarsel_instruments.h"

namespace {

int report(int, char**) {
    const auto& r = tarsel_instruments::registry();
    std::printf("market %s (%s)\n", r.CODE.c_str(), r.I.name.c_str());
    std::printf("bridge port %d\n", r.PORT);
    std::printf("data directory %s\n", r.DATA_DIR.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tarsel_instruments::run_guarded(report, argc, argv); }
