// reject_stats: grades the gamma log and writes level_stats.json; takes no arguments.
#include <iostream>

#include "common/clock.h"
#include "engines/reject_stats/reject_stats.h"
#include "registry/tarsel_instruments.h"

namespace {

int run(int, char**) {
    return reject_stats::run(reject_stats::settings(), common::system_clock(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) { return tarsel_instruments::run_guarded(run, argc, argv); }
