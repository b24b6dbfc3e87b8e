// The reads desk 1's strip makes of its own ledger, on the ledger's read-only connection.
#include <SQLiteCpp/Statement.h>

#include <cmath>

#include "ledgers/gex_store/gex_store.h"

namespace gex_store {

std::vector<double> gex_totals_since(const std::filesystem::path& db, const std::string& from) {
    const auto conn = tarsel_sqlite::open_read_only(db);
    std::vector<double> vals;
    // The statement is created and destroyed inside the lambda, so it is finalized before the
    // connection it belongs to can close.
    conn->locked([&](tarsel_sqlite::Session&) {
        // Straight off the statement: 30 days of rows are many, and a row record each is slow.
        SQLite::Statement q(conn->database(), "SELECT total_gex FROM gex_log WHERE ts >= ? AND total_gex IS NOT NULL");
        q.bind(1, from);
        while (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            const int type = c.getType();
            // Read as a double, such text would come back as a number, 0.0 for "abc", and pass for
            // a real total.
            if (type != SQLite::INTEGER && type != SQLite::FLOAT) continue;  // text stored in the REAL column
            const double v = c.getDouble();
            if (std::isfinite(v)) vals.push_back(v);
        }
    });
    return vals;
}

std::optional<double> last_bar_close(const std::filesystem::path& db, const std::string& before,
                                     const std::string& hm_from, const std::string& hm_to) {
    // substr counts from 1, so for "2025-03-14T09:30:00" it yields "09:30". The bounds compare as
    // text within one day: a window such as "22:00" to "02:00" matches nothing.
    const auto rows = tarsel_sqlite::open_read_only(db)->query(
        "SELECT c FROM bars_1m WHERE ts < ? AND substr(ts,12,5) >= ? AND substr(ts,12,5) < ? "
        "ORDER BY ts DESC LIMIT 1",
        {Value(before), Value(hm_from), Value(hm_to)});
    if (rows.empty() || rows[0].empty()) return std::nullopt;
    return tarsel_sqlite::as_real(rows[0][0]);
}

std::vector<double> state_ivs(const std::filesystem::path& db, const TsRange& range, int limit) {
    std::string sql = "SELECT iv FROM state_minutes WHERE iv IS NOT NULL";
    tarsel_sqlite::Params params;
    // Placeholders are positional, so each clause and its parameter must be added together and in
    // the same order.
    if (range.from) {
        sql += " AND ts >= ?";
        params.emplace_back(*range.from);
    }
    if (range.to) {
        sql += " AND ts < ?";
        params.emplace_back(*range.to);
    }
    sql += " ORDER BY ts LIMIT ?";
    params.emplace_back(static_cast<std::int64_t>(limit));
    std::vector<double> out;
    for (const auto& r : tarsel_sqlite::open_read_only(db)->query(sql, params)) {
        if (r.empty()) continue;
        // The limit has already been applied in SQL: with a limit of 3 and one text cell among the
        // rows, two values come back.
        if (const auto v = tarsel_sqlite::as_real(r[0])) out.push_back(*v);
    }
    return out;
}

}  // namespace gex_store
