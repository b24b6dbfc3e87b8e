#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "common/file_open.h"
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

namespace {

// Ends a transaction a failed statement left open; the original error is what the caller sees.
void rollback_quietly(Session& s) noexcept {
    if (!s.in_transaction()) return;
    try {
        s.exec("ROLLBACK");
    } catch (...) {
    }
}

int open_flags(Access access) {
    // Serialized mode: the connection may be used from any thread (desk 2's self-test reads
    // through it without the store's lock).
    switch (access) {
        case Access::create: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        case Access::read_write: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
        case Access::read_only: return SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
    }
    return SQLITE_OPEN_READONLY;
}

// SQLite's own open of a named pipe waits for a writer for good: anything there that is not a
// regular file is refused before SQLite sees it.
void refuse_non_regular(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) return;  // SQLite says why
    if (st.type() != std::filesystem::file_type::regular) {
        common::report_not_regular(path);
        throw SQLite::Exception(path.string() + " is not a regular file", SQLITE_CANTOPEN);
    }
}

// SQLite here is built with URI names on: a name that begins with "file:" would be read as an
// address with query parameters. An absolute path never begins so, whatever its characters.
std::string plain_name(const std::filesystem::path& path) {
    refuse_non_regular(path);
    const auto abs = std::filesystem::absolute(path);
    const auto u8 = abs.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

void bind_all(SQLite::Statement& stmt, const Params& params) {
    const int markers = stmt.getBindParameterCount();
    if (markers != static_cast<int>(params.size())) {
        throw std::invalid_argument("statement has " + std::to_string(markers) + " parameters, " +
                                    std::to_string(params.size()) + " given");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int idx = static_cast<int>(i) + 1;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    stmt.bind(idx);
                } else {
                    stmt.bind(idx, v);
                }
            },
            params[i]);
    }
}

Value column_value(const SQLite::Column& c) {
    switch (c.getType()) {
        case SQLITE_INTEGER: return Value(static_cast<std::int64_t>(c.getInt64()));
        case SQLITE_FLOAT: return Value(c.getDouble());
        case SQLITE_NULL: return Value();
        default: return Value(c.getString());
    }
}

}  // namespace

void Session::exec(std::string_view sql, const Params& params) {
    SQLite::Statement stmt(db_, std::string(sql));
    bind_all(stmt, params);
    while (stmt.executeStep()) {
    }
}

void Session::exec_many(std::string_view sql, const std::vector<Params>& param_lists) {
    SQLite::Statement stmt(db_, std::string(sql));
    for (const auto& params : param_lists) {
        stmt.reset();
        stmt.clearBindings();
        bind_all(stmt, params);
        while (stmt.executeStep()) {
        }
    }
}

void Session::exec_script(std::string_view script) { db_.exec(std::string(script)); }

std::vector<Row> Session::query(std::string_view sql, const Params& params) {
    SQLite::Statement stmt(db_, std::string(sql));
    bind_all(stmt, params);
    std::vector<Row> rows;
    const int n = stmt.getColumnCount();
    while (stmt.executeStep()) {
        Row row;
        row.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(column_value(stmt.getColumn(i)));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> Session::columns(std::string_view table) {
    std::vector<std::string> names;
    for (const auto& row : query("SELECT name FROM pragma_table_info(?)", {Value(std::string(table))})) {
        if (const auto* s = std::get_if<std::string>(&row.at(0))) names.push_back(*s);
    }
    return names;
}

bool Session::in_transaction() const { return sqlite3_get_autocommit(db_.getHandle()) == 0; }

namespace {
std::atomic<std::uint64_t> next_serial{1};
}

Connection::Connection(const std::filesystem::path& path, Access access, int busy_timeout_ms)
    : path_(path), access_(access), serial_(next_serial.fetch_add(1)), db_(plain_name(path), open_flags(access), busy_timeout_ms) {
    // SQLite has opened the file and read nothing yet: nothing is mapped until this claim stands.
    hold_ = std::make_unique<FileHold>(path_, db_.getHandle(), access_ != Access::read_only);
}

Connection::~Connection() { (void)close_check(); }

std::string Connection::close_check() noexcept {
    std::lock_guard guard(lock_);
    return hold_ ? hold_->closing(db_.getHandle()) : std::string();
}

void Connection::locked(const std::function<void(Session&)>& body) {
    std::lock_guard guard(lock_);
    sqlite3* h = db_.getHandle();
    hold_->check(h);
    Session s(db_);
    const int changes = sqlite3_total_changes(h);
    try {
        body(s);
    } catch (...) {
        hold_->settled(h);
        throw;
    }
    // A writer's file at rest holds its rows in the file itself, not only in the log: a file
    // another program writes over then takes nothing of the log with it.
    if (checkpoint_each_ && access_ != Access::read_only && sqlite3_total_changes(h) != changes &&
        sqlite3_get_autocommit(h) != 0)
        sqlite3_wal_checkpoint_v2(h, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    hold_->settled(h);
}

void Connection::checkpoint_each(bool on) {
    std::lock_guard guard(lock_);
    checkpoint_each_ = on;
    if (access_ != Access::read_only) sqlite3_wal_autocheckpoint(db_.getHandle(), on ? 1000 : 0);
}

void Connection::checkpoint() {
    if (access_ == Access::read_only) return;
    locked([this](Session&) {
        sqlite3_wal_checkpoint_v2(db_.getHandle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
}

void Connection::exec(std::string_view sql, const Params& params) {
    locked([&](Session& s) {
        try {
            s.exec(sql, params);
            // A statement that opened a transaction is committed here, so no later row can
            // join it.
            if (s.in_transaction()) s.exec("COMMIT");
        } catch (...) {
            rollback_quietly(s);
            throw;
        }
    });
}

bool Connection::try_exec(std::string_view sql, const Params& params) noexcept {
    try {
        exec(sql, params);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<Row> Connection::query(std::string_view sql, const Params& params) {
    std::vector<Row> rows;
    locked([&](Session& s) { rows = s.query(sql, params); });
    return rows;
}

std::vector<std::string> Connection::columns(std::string_view table) {
    std::vector<std::string> names;
    locked([&](Session& s) { names = s.columns(table); });
    return names;
}

void Connection::transaction(const std::function<void(Session&)>& body) {
    locked([&](Session& s) {
        s.exec("BEGIN IMMEDIATE");
        try {
            body(s);
            hold_->check(db_.getHandle());
            s.exec("COMMIT");
        } catch (...) {
            rollback_quietly(s);
            throw;
        }
    });
}

std::string quick_check(Connection& conn) {
    std::string line;
    conn.locked([&](Session& s) {
        // Stepped by hand: on some damage SQLite gives its finding, then fails the next step as
        // "malformed"; the finding is what names the fault.
        SQLite::Statement stmt(s.database(), "PRAGMA quick_check");
        while (stmt.executeStep()) {
            line = stmt.getColumn(0).getString();
            if (line != "ok") return;
        }
        line.clear();
    });
    // Its findings come as lines of one value: one line here, for a notice of one line.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

void require_sound(Connection& conn) {
    if (const std::string found = quick_check(conn); !found.empty())
        throw SQLite::Exception(conn.path().string() + ": fails its quick check (" + found + ")", SQLITE_CORRUPT);
}

bool held_elsewhere(const std::exception& e) noexcept {
    const auto* s = dynamic_cast<const SQLite::Exception*>(&e);
    if (!s) return false;
    const int code = s->getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::unique_ptr<Connection> open_read_only(const std::filesystem::path& path, int busy_timeout_ms) {
    return std::make_unique<Connection>(path, Access::read_only, busy_timeout_ms);
}

namespace {

void upgrade_in(Session& s, std::string_view schema_script, std::span<const TableColumns> added) {
    s.exec_script(schema_script);
    for (const auto& t : added) {
        auto have = s.columns(t.table);
        for (const auto& c : t.columns) {
            if (std::find(have.begin(), have.end(), c.name) != have.end()) continue;
            std::string sql = "ALTER TABLE ";
            sql.append(t.table).append(" ADD COLUMN ").append(c.name).append(" ").append(c.type);
            try {
                s.exec(sql);
                have.emplace_back(c.name);
            } catch (...) {
                // A column that cannot be added stays missing until a later open; only a
                // failure that ended the whole transaction stops the upgrade.
                if (!s.in_transaction()) throw;
            }
        }
    }
}

}  // namespace

void create_or_upgrade(Connection& conn, std::string_view schema_script, std::span<const TableColumns> added) {
    // The journal mode cannot change inside a transaction; it is stored in the file, so every
    // later reader finds a write-ahead-logged database.
    conn.locked([](Session& s) { s.exec("PRAGMA journal_mode=WAL"); });
    conn.transaction([&](Session& s) { upgrade_in(s, schema_script, added); });
}

void rehearse_upgrade(Connection& conn, std::string_view schema_script, std::span<const TableColumns> added) {
    conn.locked([&](Session& s) {
        s.exec("BEGIN IMMEDIATE");
        try {
            upgrade_in(s, schema_script, added);
        } catch (...) {
            rollback_quietly(s);
            throw;
        }
        rollback_quietly(s);
    });
}

std::string insert_sql(std::string_view table, std::span<const std::string_view> columns) {
    std::string sql = "INSERT INTO ";
    sql.append(table).append(" (");
    std::string marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            sql += ",";
            marks += ",";
        }
        sql.append(columns[i]);
        marks += "?";
    }
    sql.append(") VALUES (").append(marks).append(")");
    return sql;
}

Ledger::Ledger(std::filesystem::path path_in, const LedgerOptions& options, std::string_view schema_script,
               std::span<const TableColumns> added) try
    : path(path_in),
      conn(path, Access::create, options.busy_timeout_ms),
      clock_(options.clock != nullptr ? options.clock : &common::system_clock()) {
    // Checked before the schema step: a damaged file, in rollback mode too, keeps its header.
    require_sound(conn);
    create_or_upgrade(conn, schema_script, added);
} catch (const SQLite::Exception& e) {
    // Every failure names its file: "database is locked" alone does not say which.
    const std::string what = e.what();
    const std::string name = path_in.string();
    if (what.find(name) != std::string::npos) throw;
    throw SQLite::Exception(name + ": " + what, e.getErrorCode());
}

void Ledger::_exec(std::string_view sql, const Params& params) noexcept { (void)conn.try_exec(sql, params); }

std::string Ledger::now() const { return common::local_stamp(*clock_); }

}  // namespace tarsel_sqlite
