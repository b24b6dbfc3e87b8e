// The shared SQLite layer: how files open, how writes commit and how schemas grow.
#include <SQLiteCpp/Exception.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ledger_test_support.h"

namespace {

using namespace ledger_test;
using tarsel_sqlite::Access;
using tarsel_sqlite::Connection;
using testing_support::TempDir;

TEST(SqliteLayer, ReadOnlyOpenNeverCreatesNorWrites) {
    TempDir dir;
    const auto p = dir / "x.db";
    EXPECT_THROW(tarsel_sqlite::open_read_only(p), SQLite::Exception);
    EXPECT_FALSE(std::filesystem::exists(p));

    Connection(p, Access::create).exec("CREATE TABLE t (v INTEGER)");
    const auto ro = tarsel_sqlite::open_read_only(p);
    EXPECT_THROW(ro->exec("INSERT INTO t (v) VALUES (?)", {I(1)}), SQLite::Exception);
    EXPECT_EQ(ro->query("SELECT COUNT(*) FROM t").at(0).at(0), I(0));
}

#ifndef _WIN32
// SQLite's own open of a named pipe waits for a writer for good: refused before it, each way.
TEST(SqliteLayer, APipeWhereTheFileBelongsIsRefusedAtOnce) {
    TempDir dir;
    const auto p = dir / "gex_lab.db";
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    for (const Access a : {Access::read_only, Access::read_write, Access::create}) {
        try {
            Connection c(p, a);
            ADD_FAILURE() << "a pipe opened";
        } catch (const SQLite::Exception& e) {
            EXPECT_EQ(std::string(e.what()), p.string() + " is not a regular file");
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(p));
}
#endif

// A path was once spliced into "file:" + path + "?mode=ro": a ? or # in a directory name then
// changed what opened. Plain paths must open exactly the named file, whatever its characters.
TEST(SqliteLayer, PathCharactersNeverActAsAddressParameters) {
    TempDir dir;
    const auto odd = dir / "a?mode=memory#frag%20x";
    std::filesystem::create_directory(odd);
    const auto p = odd / "l.db";
    Connection(p, Access::create).exec("CREATE TABLE t (v INTEGER)");
    EXPECT_TRUE(std::filesystem::exists(p));
    EXPECT_EQ(columns(p, "t"), std::vector<std::string>{"v"});

    // A relative name that reads like an address is still just a file name.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        Connection c("file:y.db?mode=memory", Access::create);
        c.exec("CREATE TABLE t (v INTEGER)");
    }
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::exists(dir / "file:y.db?mode=memory"));
}

TEST(SqliteLayer, NoStatementLeavesATransactionOpen) {
    TempDir dir;
    Connection c(dir / "x.db", Access::create);
    c.exec("CREATE TABLE t (v INTEGER)");
    const auto open = [&] {
        bool in = true;
        c.locked([&](tarsel_sqlite::Session& s) { in = s.in_transaction(); });
        return in;
    };
    // Even a statement that begins a transaction is committed at once.
    c.exec("BEGIN");
    EXPECT_FALSE(open());
    EXPECT_FALSE(c.try_exec("INSERT INTO missing (v) VALUES (1)"));
    EXPECT_FALSE(open());
    // A parameter list that does not fit the markers is refused rather than padded with NULLs.
    EXPECT_FALSE(c.try_exec("INSERT INTO t (v) VALUES (?)", {}));
    EXPECT_FALSE(c.try_exec("INSERT INTO t (v) VALUES (?)", {I(1), I(2)}));

    // A transaction body that fails takes all its rows with it.
    EXPECT_THROW(c.transaction([](tarsel_sqlite::Session& s) {
        s.exec("INSERT INTO t (v) VALUES (?)", {I(7)});
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_FALSE(open());
    EXPECT_EQ(c.query("SELECT COUNT(*) FROM t").at(0).at(0), I(0));
}

TEST(SqliteLayer, ValuesRoundTripAndPrint) {
    TempDir dir;
    Connection c(dir / "x.db", Access::create);
    c.exec("CREATE TABLE t (a, b, c, d)");
    c.exec("INSERT INTO t VALUES (?,?,?,?)", {NUL, I(-3), R(21000.0), S("x·y")});
    const auto r = c.query("SELECT a,b,c,d FROM t").at(0);
    EXPECT_EQ(r, (tarsel_sqlite::Row{NUL, I(-3), R(21000.0), S("x·y")}));
    const std::vector<std::pair<Value, std::string>> cases = {
        {NUL, "None"}, {I(12), "12"}, {R(21000.0), "21000.0"}, {R(21000.25), "21000.25"},
        {R(0.00001), "1e-05"}, {R(1e16), "1e+16"}, {R(0.0001), "0.0001"}, {S("txt"), "txt"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(tarsel_sqlite::repr(v), text);
}

TEST(SqliteLayer, UpgradeAppendsOnlyMissingColumnsInOrder) {
    TempDir dir;
    const auto p = dir / "x.db";
    {
        Connection c(p, Access::create);
        c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a REAL, z TEXT)");
        c.exec("INSERT INTO t (a, z) VALUES (1.5, 'old')");
    }
    constexpr tarsel_sqlite::ColumnDef added[] = {{"a", "REAL"}, {"b", "TEXT"}, {"c", "REAL"}};
    const tarsel_sqlite::TableColumns upgrades[] = {{"t", added}};
    Connection c(p, Access::create);
    tarsel_sqlite::create_or_upgrade(c, "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY AUTOINCREMENT, a REAL);",
                                     upgrades);
    EXPECT_EQ(c.columns("t"), (std::vector<std::string>{"id", "a", "z", "b", "c"}));
    EXPECT_EQ(c.query("SELECT a, z, b, c FROM t").at(0), (tarsel_sqlite::Row{R(1.5), S("old"), NUL, NUL}));
    EXPECT_EQ(c.query("PRAGMA journal_mode").at(0).at(0), S("wal"));

    // A script that fails rolls the whole step back.
    EXPECT_THROW(tarsel_sqlite::create_or_upgrade(c, "CREATE TABLE u (v); CREATE TABLE t (v);", upgrades),
                 SQLite::Exception);
    EXPECT_TRUE(c.columns("u").empty());
}

}  // namespace
