// The read-only --summary report and the program's command line.
#include <algorithm>
#include <ostream>

#include "ledgers/sqlite/report_text.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace tarsel2_db {

namespace {

using tarsel_sqlite::ljust;
using tarsel_sqlite::repr;
using tarsel_sqlite::rjust;

const std::string RULE(56, '=');

// A stamp worth showing as a range: present and not empty.
bool shown(const Value& v) {
    if (tarsel_sqlite::is_null(v)) return false;
    if (const auto* s = std::get_if<std::string>(&v)) return !s->empty();
    return true;
}

}  // namespace

void _summary(const std::filesystem::path& db_path, std::ostream& out) {
    // Checked before the open so that a ledger not yet created gives a plain message and a normal
    // return, not an error.
    if (!std::filesystem::exists(db_path)) {
        out << "no database yet at " << db_path.string() << "\n";
        return;
    }
    const auto conn = tarsel_sqlite::open_read_only(db_path);
    // Counts read from a damaged file would be shown as the file's: it is told instead.
    tarsel_sqlite::require_sound(*conn);
    out << RULE << "\n  TARSEL 2 FLOW DESK LEDGER  \xc2\xb7  " << db_path.string() << "\n" << RULE << "\n";
    for (const std::string table : {"flow_desk_log", "flow_events", "open_iv"}) {
        // Each table has its own guard: if one is missing or unreadable, its line shows the error
        // and the others are still counted.
        try {
            const auto n = conn->query("SELECT COUNT(*) FROM " + table).at(0).at(0);
            std::string range;
            // open_iv has no ts column, so asking for its range would fail and replace its count
            // with an error line.
            if (table != "open_iv") {
                // Stamps are text, but their year-to-second layout with fixed widths makes text
                // order time order, so MIN and MAX give the first and last.
                const auto r = conn->query("SELECT MIN(ts), MAX(ts) FROM " + table).at(0);
                // Over an empty table MIN gives NULL; the range is then left out instead of
                // printing "None -> None".
                if (shown(r[0])) range = "  (" + repr(r[0]) + " -> " + repr(r[1]) + ")";
            }
            out << "  " << ljust(table, 14) << " " << rjust(repr(n), 7) << " rows" << range << "\n";
        } catch (const std::exception& e) {
            out << "  " << ljust(table, 14) << " (error: " << e.what() << ")\n";
        }
    }
    out << "\n  last 5 events:\n";
    // Outside the per-table guard, so a failure here ends the report and reaches the caller after
    // the table lines are already printed.
    const auto events =
        conn->query("SELECT ts,kind,side,px,halflife_s,outcome FROM flow_events ORDER BY id DESC LIMIT 5");
    for (const auto& r : events) {
        // repr would print a null outcome as "None"; an event with no outcome shows a blank
        // instead, while side, px and halflife_s keep "None".
        const std::string outcome = shown(r[5]) ? repr(r[5]) : "";
        out << "    " << tarsel_sqlite::clock_part(r[0]) << "  " << ljust(repr(r[1]), 10) << " side=" << repr(r[2])
            << " px=" << repr(r[3]) << " hl=" << repr(r[4]) << " " << outcome << "\n";
    }
    out << RULE << "\n";
}

int command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path, std::ostream& out,
                 std::ostream& err, const tarsel_sqlite::LockWait& wait) {
    return tarsel_sqlite::db_command_line(args, db_path, out, err, _summary,
                                          [](const std::filesystem::path& p, int busy_ms) {
                                              // Constructing the ledger is the whole job: it
                                              // creates or upgrades the file, and the object
                                              // closes it again when the lambda returns.
                                              const T2DB db(p, Options{busy_ms, nullptr});
                                          },
                                          wait);
}

}  // namespace tarsel2_db
