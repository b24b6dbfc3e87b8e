// The --summary report and the program's command line.
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <ostream>

#include "common/format.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/report_text.h"

namespace gex_store {

namespace {

using tarsel_sqlite::as_real;
using tarsel_sqlite::ljust;
using tarsel_sqlite::repr;
using tarsel_sqlite::rjust;

constexpr std::string_view COUNTED[] = {"trades",  "signals", "events",       "account_log",
                                        "ml_log", "gex_log", "state_minutes"};

const std::string RULE(56, '=');
const std::string THIN_RULE(56, '-');

// A number with a fixed format; text is shown as it is stored and NULL as "None".
std::string fixed_or_repr(const Value& v, common::FixedFormat f) {
    if (const auto x = as_real(v)) return common::format_fixed(*x, f);
    return repr(v);
}

void trade_line(const tarsel_sqlite::Row& r, std::ostream& out) {
    // time, setup, dir, pnl, reason, p_win
    std::string line = "    " + tarsel_sqlite::clock_part(r[0]) + "  " + ljust(repr(r[1]), 14) + " " +
                       ljust(repr(r[2]), 5) + " " + fixed_or_repr(r[3], {0, true, false}) + " (" + repr(r[4]) +
                       ") ";
    if (!tarsel_sqlite::is_null(r[5])) line += "P(win)=" + fixed_or_repr(r[5], {2, false, false});
    out << line << "\n";
}

}  // namespace

void _summary(const std::filesystem::path& db_path, std::ostream& out) {
    if (!std::filesystem::exists(db_path)) {
        out << "no database yet at " << db_path.string() << "\n";
        return;
    }
    // An ordinary open: the report neither creates tables nor adds columns, so an old file is
    // shown in its old form.
    tarsel_sqlite::Connection conn(db_path, tarsel_sqlite::Access::read_write);
    // Counts read from a damaged file would be shown as the file's: it is told instead.
    tarsel_sqlite::require_sound(conn);
    out << RULE << "\n  GEX LAB DATABASE  \xc2\xb7  " << db_path.string() << "\n" << RULE << "\n";
    for (const auto table : COUNTED) {
        try {
            const auto rows = conn.query("SELECT COUNT(*) FROM " + std::string(table));
            out << "  " << ljust(table, 14) << " " << rjust(repr(rows.at(0).at(0)), 7) << " rows\n";
        } catch (const std::exception& e) {
            out << "  " << ljust(table, 14) << " (error: " << e.what() << ")\n";
        }
    }
    out << THIN_RULE << "\n";

    const auto t = conn.query("SELECT COUNT(*), SUM(win), ROUND(SUM(pnl),2) FROM trades").at(0);
    const double n = as_real(t[0]).value_or(0.0);
    if (n != 0.0) {
        const double pct = 100.0 * as_real(t[1]).value_or(0.0) / n;
        out << "  trades: " << repr(t[0]) << "  \xc2\xb7  win " << common::format_fixed(pct, {0, false, false})
            << "%  \xc2\xb7  net $" << repr(t[2]) << "\n";
    }
    const auto g = conn.query("SELECT COUNT(*), MIN(ts), MAX(ts) FROM gex_log").at(0);
    if (as_real(g[0]).value_or(0.0) != 0.0) {
        out << "  gex snapshots: " << repr(g[0]) << "  (" << repr(g[1]) << " -> " << repr(g[2]) << ")\n";
    }
    out << "\n  last 5 trades:\n";
    for (const auto& r : conn.query("SELECT time,setup,dir,pnl,reason,p_win FROM trades ORDER BY id DESC LIMIT 5")) {
        trade_line(r, out);
    }
    out << RULE << "\n";
}

int command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path, std::ostream& out,
                 std::ostream& err, const tarsel_sqlite::LockWait& wait) {
    return tarsel_sqlite::db_command_line(args, db_path, out, err, _summary,
                                          [](const std::filesystem::path& p, int busy_ms) {
                                              const GexStore store(p, Options{busy_ms, nullptr});
                                          },
                                          wait);
}

}  // namespace gex_store
