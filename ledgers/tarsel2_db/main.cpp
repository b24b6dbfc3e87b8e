// tarsel2_db: creates or upgrades the market's evidence ledger, or prints its --summary report.
#include <iostream>
#include <string>
#include <vector>

#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "registry/tarsel_instruments.h"

namespace {

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tarsel2_db::command_line(args, tarsel2_db::DB_PATH(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) { return tarsel_instruments::run_guarded(run, argc, argv); }
