/*
 * Runs a ledger program's command line: --summary anywhere in the arguments prints the report,
 * otherwise the database is created or upgraded, waiting while another program holds it. Both jobs
 * are passed in as functions. Standard exceptions from either end as a message on err and exit
 * code 1.
 */
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "ledgers/sqlite/report_text.h"

namespace tarsel_sqlite {

namespace {

// Creates or upgrades, trying again while another program holds the file and the wait lasts.
void create_waiting(const std::filesystem::path& db_path,
                    const std::function<void(const std::filesystem::path&, int busy_ms)>& create, std::ostream& err,
                    const LockWait& wait) {
    // The steady clock keeps the wait unaffected by changes to the system time. The limit is
    // tested only after a failed attempt, so create runs at least once even with max_s at 0, and
    // an attempt under way can outlast it.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(wait.max_s));
    bool told = false;
    for (;;) {
        try {
            create(db_path, wait.busy_ms);
            return;
        } catch (const SQLite::Exception& e) {
            // Only a busy or locked file is worth another try; a damaged one, for example, fails
            // at once.
            if (!held_elsewhere(e) || std::chrono::steady_clock::now() >= until) throw;
            if (!told) {
                err << db_path.string() << " is held by another program \xE2\x80\x94 waiting for it (up to "
                    << static_cast<int>(wait.max_s) << " s)\n";
                err.flush();
                told = true;
            }
            // Some refusals come back at once: never a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace

int db_command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path,
                    std::ostream& out, std::ostream& err,
                    const std::function<void(const std::filesystem::path&, std::ostream&)>& summary,
                    const std::function<void(const std::filesystem::path&, int busy_ms)>& create,
                    const LockWait& wait) {
    try {
        if (std::find(args.begin(), args.end(), "--summary") != args.end()) {
            summary(db_path, out);
        } else {
            create_waiting(db_path, create, err, wait);
            out << "initialized " << db_path.string() << "\n";
        }
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        // A report that fails halfway still shows the lines it had written.
        out.flush();
        // Every error names the database it is about.
        const std::string what = e.what();
        const std::string name = db_path.string();
        // Ledger's constructor already puts the path into its errors, so it is added only where
        // absent.
        if (what.find(name) == std::string::npos) err << name << ": ";
        err << what << "\n";
        return 1;
    }
}

}  // namespace tarsel_sqlite
