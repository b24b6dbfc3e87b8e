// gex_store: creates or upgrades the market's lab database, or prints its --summary report.
#include <iostream>
#include <string>
#include <vector>

#include "ledgers/gex_store/gex_store.h"
#include "registry/tarsel_instruments.h"

namespace {

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return gex_store::command_line(args, gex_store::DB_PATH(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) { return tarsel_instruments::run_guarded(run, argc, argv); }
