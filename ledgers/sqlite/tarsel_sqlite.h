#pragma once
// The SQLite layer the ledger databases and their readers share: one connection per store
// with one lock around each statement, autocommit writes that never leave a transaction
// open, bound parameters only, the grow-only schema upgrade and safe read-only opens.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "common/clock.h"
#include "ledgers/sqlite/held_files.h"

namespace tarsel_sqlite {

// How long a statement waits for a lock another connection holds before it fails.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// A value bound to or read from a statement: absent (NULL), whole, real or text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Params = std::vector<Value>;
using Row = std::vector<Value>;
// A row keyed by column name; keys that are no column of the table are ignored by writers.
using Record = std::map<std::string, Value, std::less<>>;

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }
// The number a value holds (whole or real); nullopt for NULL, text and non-finite reals.
std::optional<double> as_real(const Value& v);
// Text form the reports use: "None" when absent, plain digits, shortest round-trip real
// ("21000.0", "1e-05"), text unchanged.
std::string repr(const Value& v);

enum class Access {
    create,      // read-write, the file is created when missing
    read_write,  // read-write on an existing file only
    read_only,   // SQLITE_OPEN_READONLY: never creates, never writes
};

// Statements run while the connection's lock is held (inside Connection::locked).
class Session {
public:
    explicit Session(SQLite::Database& db) : db_(db) {}
    // Runs one statement with its parameters bound in order; throws SQLite::Exception.
    void exec(std::string_view sql, const Params& params = {});
    // One statement prepared once and run for each parameter list in order; throws.
    void exec_many(std::string_view sql, const std::vector<Params>& param_lists);
    // Runs a script of several statements without parameters; throws.
    void exec_script(std::string_view script);
    // All rows of a query; throws.
    std::vector<Row> query(std::string_view sql, const Params& params = {});
    // Column names of a table in their physical order; empty when there is no such table.
    std::vector<std::string> columns(std::string_view table);
    // True while an explicit transaction is open on the connection.
    bool in_transaction() const;
    // The connection itself, for statements prepared once and run many times.
    SQLite::Database& database() { return db_; }

private:
    SQLite::Database& db_;
};

// One connection, usable from any thread of the process (serialized mode), with one plain
// mutex held around every statement. Opened on the plain path: a path is never spliced into a
// "file:" address, so no character of it can change what opens.
class Connection {
public:
    Connection(const std::filesystem::path& path, Access access, int busy_timeout_ms = BUSY_TIMEOUT_MS);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::filesystem::path& path() const { return path_; }
    Access access() const { return access_; }
    // Told apart from every other connection of the process's life, closed ones included.
    std::uint64_t serial() const { return serial_; }

    // A writer's file at rest holds its rows in the file itself, not only in the log, so a file
    // another program writes over takes nothing of the log with it. By default each statement
    // that wrote rows is followed by a passive checkpoint; a writer that checkpoints once its
    // queue has drained (checkpoint()) turns that off.
    // Off, SQLite's own checkpoint at a commit is off too: a commit then writes the log alone, so a
    // file written over while it ran is told from the writer's own work.
    void checkpoint_each(bool on);
    // A passive checkpoint under the lock, after the file check every statement has.
    void checkpoint();

    // One statement under the lock, a transaction of its own, committed at once. Throws on
    // failure; the connection is left with no transaction open either way.
    void exec(std::string_view sql, const Params& params = {});
    // The same, but a failure is dropped; returns whether the statement was applied.
    bool try_exec(std::string_view sql, const Params& params = {}) noexcept;
    // All rows of a query under the lock; throws.
    std::vector<Row> query(std::string_view sql, const Params& params = {});
    // Column names of a table in physical order, under the lock; empty when missing.
    std::vector<std::string> columns(std::string_view table);

    // Runs body under the lock; on a writer, only while its path still names a database file it
    // opened (FileHold::check).
    void locked(const std::function<void(Session&)>& body);
    // On a writer about to close: what a file replaced or rewritten since its last statement was
    // found to be (FileHold::closing), "" when nothing new. The close runs it too; a caller that
    // tells what it finds asks first.
    std::string close_check() noexcept;
    // Runs body under the lock inside one write transaction (BEGIN IMMEDIATE ... COMMIT): all
    // of it becomes durable or none. Any exception rolls back and is rethrown. The file is checked
    // again right before the commit: a file put in place while the body ran gets none of it.
    void transaction(const std::function<void(Session&)>& body);

    // The underlying connection, for callers that need SQLite directly; no lock is taken.
    SQLite::Database& database() { return db_; }

private:
    std::filesystem::path path_;
    Access access_;
    std::uint64_t serial_;
    bool checkpoint_each_ = true;
    std::mutex lock_;
    // Declared first so it outlives the connection: the claim ends once the file is closed.
    std::unique_ptr<FileHold> hold_;
    SQLite::Database db_;
};

// SQLite's quick check of the file: "" when it passes, else its first finding. Throws
// SQLite::Exception when the check cannot run.
std::string quick_check(Connection& conn);
// The quick check as a refusal: throws SQLite::Exception (SQLITE_CORRUPT) "<path>: fails its quick
// check (<finding>)" on a damaged file. Reads only: a file refused is left as it was.
void require_sound(Connection& conn);

// True for an SQLite error that means another connection holds the file (busy or locked): the
// same work may succeed later.
bool held_elsewhere(const std::exception& e) noexcept;

// A read-only connection on an existing file (SQLITE_OPEN_READONLY on the plain path) for the
// readers of other modules: desk 2 on gex_lab.db, the scorecard, the engines, the reports.
// Throws SQLite::Exception when the file cannot be opened.
std::unique_ptr<Connection> open_read_only(const std::filesystem::path& path,
                                           int busy_timeout_ms = BUSY_TIMEOUT_MS);

// Columns appended to a table when a file lacks them.
struct ColumnDef {
    std::string_view name;
    std::string_view type;
};
struct TableColumns {
    std::string_view table;
    std::span<const ColumnDef> columns;
};

// One write as plain data, so a queued write the close cannot make keeps in a file: rows of one
// table inserted in one transaction, after the table's rows whose replace_col holds replace_val
// are deleted (a day's snapshot replaced whole; "" replaces nothing).
struct Write {
    std::string table;
    std::vector<std::string> columns;
    std::vector<Params> rows;
    std::string replace_col;
    Value replace_val;
};

// Makes the write; throws SQLite::Exception on a database failure.
void apply(Connection& conn, const Write& w);

// The grow-only schema step: switches the file to write-ahead logging, then in one write
// transaction runs the creation script and appends each listed column its table lacks, in
// list order. A failing ADD COLUMN is skipped; any other failure rolls back and throws.
void create_or_upgrade(Connection& conn, std::string_view schema_script,
                       std::span<const TableColumns> added);
// The same schema step rolled back, with no journal-mode switch: throws what create_or_upgrade
// would throw on this file and changes nothing.
void rehearse_upgrade(Connection& conn, std::string_view schema_script, std::span<const TableColumns> added);

// "INSERT INTO <table> (<a>,<b>,...) VALUES (?,?,...)". The names come from the ledgers' own
// constant column lists, never from outside input.
std::string insert_sql(std::string_view table, std::span<const std::string_view> columns);

// How long a database program waits out another program's lock in all, and how long each try
// waits for it (the busy time-out of its open).
struct LockWait {
    double max_s = 60.0;
    int busy_ms = 1000;
};

struct LedgerOptions {
    int busy_timeout_ms = BUSY_TIMEOUT_MS;
    const common::Clock* clock = &common::system_clock();  // source of every stamp the ledger writes
};

// What both ledger databases are built on: the file opened (created when missing), checked
// (require_sound) before anything of it changes, then its schema created or grown
// (create_or_upgrade), and the clock their stamps come from. Throws SQLite::Exception when the file
// cannot be opened, is damaged or cannot be prepared.
class Ledger {
public:
    Ledger(std::filesystem::path path, const LedgerOptions& options, std::string_view schema_script,
           std::span<const TableColumns> added);
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;
    // Virtual: a queued writer owns its ledger through this base.
    virtual ~Ledger() = default;

    const std::filesystem::path path;
    Connection conn;

    // One statement with its parameters, committed at once; any failure is dropped.
    void _exec(std::string_view sql, const Params& params) noexcept;

protected:
    // The write time as a machine-local stamp of the ledger's clock.
    std::string now() const;

private:
    const common::Clock* clock_;
};

}  // namespace tarsel_sqlite
