// The pending file on real files: one the start cannot use is set aside under a name of its own and
// told, never read whole; a close writes its rows beside what is still pending; a replay drops only
// the rows the ledger refuses, each told with its count; a ledger that stays unusable keeps its rows
// close after close within the bound, and each close says how many wait and since when.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ledger_test_support.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/queued_writer.h"
#include "testing/eventually.h"

namespace {

namespace fs = std::filesystem;
using gex_store::GexStore;
using ledger_test::Hostile;
using ledger_test::HostileFile;
using tarsel_sqlite::Value;
using tarsel_sqlite::Write;
using testing_support::TempDir;

using ledger_test::Lines;

// Desk 1's queued writer on the lab database at dir, its pending file beside it.
struct Desk1 {
    fs::path db, pending;
    Lines told, unusable;
    std::unique_ptr<tarsel_sqlite::QueuedWriter> w;
    explicit Desk1(const TempDir& dir, std::size_t capacity = 50'000)
        : db(dir / "gex_lab.db"), pending(dir / "gex_lab.db.pending.json") {
        tarsel_sqlite::WriterOptions o;
        o.busy_retry_s = 0.02;
        o.reopen_s = 0.05;
        o.close_drain_s = 0.2;
        o.capacity = capacity;
        o.pending = pending;
        o.tell = told.sink();
        o.unusable = unusable.sink();
        w = std::make_unique<tarsel_sqlite::QueuedWriter>(
            [p = db] { return std::make_unique<GexStore>(p, gex_store::Options{30, nullptr}); },
            tarsel_sqlite::QueuedWriter::Notice{}, o);
    }
};

Write bar(const std::string& ts, double c, const std::string& table = "bars_1m", const std::string& col = "c") {
    return Write{table, {"ts", "o", "h", "l", col}, {{Value(ts), Value(c), Value(c), Value(c), Value(c)}}, "", Value()};
}

std::string minute(int i) { return "2027-01-15T09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00"; }

std::vector<Write> bars(int from, int n) {
    std::vector<Write> out;
    for (int i = from; i < from + n; ++i) out.push_back(bar(minute(i), 21000.0 + i));
    return out;
}

std::int64_t count(const fs::path& db, const std::string& sql) {
    return std::get<std::int64_t>(ledger_test::rows(db, sql).at(0).at(0));
}

std::vector<fs::path> aside(const TempDir& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".unreadable") != std::string::npos) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Each file the start cannot use is moved aside whole (an older one set aside is kept), told once
// on the events-log line, and the ledger goes on with the rows of this run; the next close writes
// a pending file of its own without touching the one set aside.
TEST(PendingFile, OneTheStartCannotUseIsSetAsideToldAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* cause;
    };
    const std::string good = tarsel_sqlite::pending_text(bars(0, 14));
    const std::vector<Case> cases = {
        {"not JSON", [](const fs::path& p) { testing_support::write_text(p, std::string(5000, '\x7f')); }, ""},
        {"cut short", [&](const fs::path& p) { testing_support::write_text(p, good.substr(0, good.size() / 2)); }, ""},
        {"a table name that is no plain name",
         [](const fs::path& p) {
             testing_support::write_text(p, tarsel_sqlite::pending_text({bar(minute(1), 1.0, "bars_1m; DROP")}));
         }, "no plain name"},
        {"over its cap",
         [](const fs::path& p) {
             testing_support::write_text(p, "{\"writes\": []}");
             fs::resize_file(p, tarsel_sqlite::pending_cap(50'000) + 1);  // sparse: costs no disk
         }, "cap"},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "x"); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path older = dir / "gex_lab.db.pending.json.unreadable";
        testing_support::write_text(older, "an older one");
        c.make(dir / "gex_lab.db.pending.json");
        const auto size = fs::is_regular_file(dir / "gex_lab.db.pending.json")
                              ? fs::file_size(dir / "gex_lab.db.pending.json")
                              : std::uintmax_t{0};
        {
            Desk1 d(dir);
            d.w->push(bar(minute(40), 1.0));
            ASSERT_TRUE(d.w->flush(10.0));
            EXPECT_EQ(count(d.db, "SELECT COUNT(*) FROM bars_1m"), 1) << "this run's row, none of the file's";
            const auto said = d.told.copy();
            ASSERT_EQ(said.size(), 1u) << d.told.all();
            EXPECT_EQ(said[0].rfind("LAB DB: KEPT unreadable gex_lab.db.pending.json as "
                                    "gex_lab.db.pending.json.unreadable.1: ",
                                    0),
                      0u)
                << said[0];
            EXPECT_NE(said[0].find(c.cause), std::string::npos) << said[0];
            EXPECT_TRUE(d.unusable.copy().empty()) << "the ledger itself is fine";
            EXPECT_FALSE(d.w->unusable());
        }
        ASSERT_EQ(aside(dir).size(), 2u);
        EXPECT_EQ(testing_support::read_text(older), "an older one");
        if (size > 0) {
            EXPECT_EQ(fs::file_size(dir / "gex_lab.db.pending.json.unreadable.1"), size);
        }
        EXPECT_FALSE(fs::exists(dir / "gex_lab.db.pending.json"));

        // The next close with rows to keep writes its own file; the one set aside stays as it was.
        {
            HostileFile held(dir / "gex_lab.db", Hostile::held);
            Desk1 d(dir);
            d.w->push(bar(minute(41), 1.0));
            EXPECT_EQ(d.w->close().kept, 1u);
        }
        EXPECT_EQ(tarsel_sqlite::read_pending(testing_support::read_text(dir / "gex_lab.db.pending.json")).size(), 1u);
        if (size > 0) {
            EXPECT_EQ(fs::file_size(dir / "gex_lab.db.pending.json.unreadable.1"), size);
        }
    }
}

// A pending file this run did not take in (written after its start) keeps its rows: the close puts
// its own after them, in one file of the same form, and a full bound lets the oldest go, counted.
TEST(PendingFile, ACloseWritesBesideWhatIsStillPendingWithinTheBound) {
    TempDir dir;
    { GexStore create(dir / "gex_lab.db"); }
    HostileFile held(dir / "gex_lab.db", Hostile::held);
    Desk1 d(dir, 6);
    ASSERT_TRUE(testing_support::eventually([&] { return d.w->reason() == "busy"; }, 10.0, 0.01)) << "past its start";
    testing_support::write_text(d.pending, tarsel_sqlite::pending_text(bars(0, 4)));
    for (int i = 10; i < 14; ++i) d.w->push(bar(minute(i), 1.0));
    const tarsel_sqlite::CloseReport r = d.w->close();
    const auto kept = tarsel_sqlite::read_pending(testing_support::read_text(d.pending));
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(std::get<std::string>(kept.front().rows[0][0]), minute(2)) << "the two oldest went";
    EXPECT_EQ(std::get<std::string>(kept.back().rows[0][0]), minute(13));
    EXPECT_EQ(r.kept, 4u);
    EXPECT_EQ(r.pending, 6u);
    EXPECT_EQ(r.lost, 2u);
    EXPECT_NE(r.said.find("6 rows pending in all, the oldest from " + minute(2)), std::string::npos) << r.said;
    EXPECT_NE(r.said.find("2 oldest went to keep the bound"), std::string::npos) << r.said;
}

// 14 good rows and two the ledger refuses (a table and a column it does not have): the 14 are
// written, once even when the file is found again, and each refusal is told with its count; the
// ledger is not said to be unusable.
TEST(PendingFile, ARefusedRowIsDroppedAloneAndTheOthersAreWrittenOnce) {
    TempDir dir;
    std::vector<Write> writes = bars(0, 7);
    writes.push_back(bar(minute(30), 1.0, "no_such_table"));
    for (const Write& w : bars(7, 7)) writes.push_back(w);
    writes.push_back(bar(minute(31), 1.0, "bars_1m", "no_such_col"));
    const std::string text = tarsel_sqlite::pending_text(writes);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "the same file found again");
        testing_support::write_text(dir / "gex_lab.db.pending.json", text);
        Desk1 d(dir);
        d.w->push(bar(minute(50 + round), 1.0));
        ASSERT_TRUE(d.w->flush(10.0));
        EXPECT_EQ(count(d.db, "SELECT COUNT(*) FROM bars_1m WHERE ts < '" + minute(30) + "'"), 14);
        EXPECT_EQ(count(d.db, "SELECT COUNT(*) FROM bars_1m WHERE ts >= '" + minute(50) + "'"), round + 1);
        EXPECT_EQ(d.w->lost(), 2u);
        const std::string said = d.told.all();
        EXPECT_NE(said.find("LAB DB: 1 pending rows refused by the ledger: no such table: no_such_table"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("LAB DB: 1 pending rows refused by the ledger: no such column: no_such_col"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(d.unusable.copy().empty()) << d.unusable.all();
        EXPECT_FALSE(d.w->unusable());
        EXPECT_EQ(d.w->reason(), "");
        EXPECT_FALSE(fs::exists(d.pending));
    }
}

// A ledger that stays unusable: each close keeps this run's rows after the earlier ones, the bound
// holds, and the close says how many wait in all and since when.
TEST(PendingFile, ALedgerThatStaysUnusableKeepsItsRowsCloseAfterClose) {
    TempDir dir;
    HostileFile junk(dir / "gex_lab.db", Hostile::random_bytes);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Desk1 d(dir, 10);
        // Past the start, so the earlier rows are in the queue when this run's arrive.
        ASSERT_TRUE(testing_support::eventually([&] { return d.w->unusable(); }, 10.0, 0.01));
        for (int i = 0; i < 4; ++i) d.w->push(bar(minute(10 * run + i), 1.0));
        const tarsel_sqlite::CloseReport r = d.w->close();
        const std::size_t in_all = std::min<std::size_t>(4 * (run + 1), 10);
        EXPECT_EQ(r.kept, 4u);
        EXPECT_EQ(r.pending, in_all);
        EXPECT_EQ(r.lost, run == 2 ? 2u : 0u);
        const std::string oldest = run == 2 ? minute(2) : minute(0);
        EXPECT_EQ(r.since, oldest);
        EXPECT_NE(r.said.find(std::to_string(in_all) + " rows pending in all, the oldest from " + oldest),
                  std::string::npos)
            << r.said;
        EXPECT_EQ(tarsel_sqlite::read_pending(testing_support::read_text(d.pending)).size(), in_all);
    }
}

// The queue's bound holds when the file is read: the oldest beyond it go at once, told and counted,
// and this run's rows then push out the file's oldest in turn; a close keeps the newest within the
// bound.
TEST(PendingFile, AFileBeyondTheBoundIsHeldToItWhenRead) {
    TempDir dir;
    { GexStore create(dir / "gex_lab.db"); }
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(bars(0, 25)));
    {
        HostileFile held(dir / "gex_lab.db", Hostile::held);
        Desk1 d(dir, 10);
        ASSERT_TRUE(testing_support::eventually([&] { return d.w->reason() == "busy"; }, 10.0, 0.01)) << "past its start";
        EXPECT_EQ(d.w->queued(), 10u);
        EXPECT_EQ(d.w->lost(), 15u);
        EXPECT_NE(d.told.all().find("LAB DB: the 15 oldest pending rows went to keep the bound, 15 lost in all"),
                  std::string::npos)
            << d.told.all();
        for (int i = 40; i < 43; ++i) d.w->push(bar(minute(i), 1.0));
        EXPECT_EQ(d.w->queued(), 10u);
        const tarsel_sqlite::CloseReport r = d.w->close();
        EXPECT_EQ(r.lost, 18u);
        EXPECT_EQ(r.pending, 10u);
    }
    const auto kept = tarsel_sqlite::read_pending(testing_support::read_text(dir / "gex_lab.db.pending.json"));
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(std::get<std::string>(kept.front().rows[0][0]), minute(18));
    EXPECT_EQ(std::get<std::string>(kept.back().rows[0][0]), minute(42));

    // With the ledger free, the newest ten are written once beside this run's row, and the file goes.
    Desk1 d(dir, 20);
    d.w->push(bar(minute(50), 1.0));
    ASSERT_TRUE(d.w->flush(10.0));
    EXPECT_EQ(count(d.db, "SELECT COUNT(*) FROM bars_1m"), 11);
    EXPECT_EQ(count(d.db, "SELECT COUNT(*) FROM bars_1m WHERE ts < '" + minute(18) + "'"), 0);
    EXPECT_FALSE(fs::exists(d.pending));
}

// The bounded read keeps the newest writes, and no write whose rows alone outweigh the memory
// bound; a fault in a write it leaves out still refuses the file.
TEST(PendingFile, TheBoundedReadKeepsTheNewestWithinItsWritesAndBytes) {
    std::vector<Write> tiny;
    for (int i = 0; i < 200'000; ++i) tiny.push_back(Write{"gex_log", {"ts"}, {{Value(std::int64_t{i})}}, "", Value()});
    Write dense{"gex_log", {"ts", "price"}, {}, "", Value()};
    for (int i = 0; i < 100'000; ++i) dense.rows.push_back({Value(std::int64_t{0}), Value(std::int64_t{0})});
    std::vector<Write> dense_then_bars = bars(0, 3);
    dense_then_bars.push_back(dense);
    for (const Write& w : bars(3, 3)) dense_then_bars.push_back(w);

    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::size_t max_writes;
        std::uintmax_t max_bytes;
        std::size_t kept, dropped;
    };
    const std::vector<Case> cases = {
        {"many tiny writes", tiny, 50, UINTMAX_MAX, 50, 199'950},
        {"a dense write over the bytes", dense_then_bars, 100, 1'000'000, 6, 1},
        {"a dense write within them", dense_then_bars, 100, UINTMAX_MAX, 7, 0},
        {"no room", bars(0, 4), 0, UINTMAX_MAX, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarsel_sqlite::PendingRead r =
            tarsel_sqlite::read_pending(tarsel_sqlite::pending_text(c.writes), c.max_writes, c.max_bytes);
        ASSERT_EQ(r.writes.size(), c.kept);
        EXPECT_EQ(r.dropped, c.dropped);
        if (c.kept == 0) continue;
        const Write& last = c.writes.back();
        EXPECT_EQ(r.writes.back().rows, last.rows) << "the newest is kept";
        EXPECT_EQ(r.writes.back().columns, last.columns);
    }

    std::string bad = tarsel_sqlite::pending_text(bars(0, 5));
    const auto at = bad.find("21000");
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, 5, "21000, 1");  // the oldest write's row one too wide
    EXPECT_THROW(tarsel_sqlite::read_pending(bad, 1, UINTMAX_MAX), std::runtime_error);
}

// A close during a long replay keeps its time: the replay gives up partway, every write of the
// pending file goes back to it with this run's (the parts written are found again at the next
// start), and the next start writes each row once.
TEST(PendingFile, ACloseDuringALongReplayGivesItUpAndKeepsItsRows) {
    TempDir dir;
    const fs::path db = dir / "gex_lab.db";
    { GexStore create(db); }
    constexpr int N = 45'000;  // within the queue's bound
    std::vector<Write> many;
    for (int i = 0; i < N; ++i)
        many.push_back(Write{"bars_1m", {"ts", "c"}, {{Value("2027-01-15T" + std::to_string(i)), Value(std::int64_t{i})}}, "", Value()});
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(many));
    tarsel_sqlite::WriterOptions o;
    o.close_drain_s = 0.0;
    o.pending = dir / "gex_lab.db.pending.json";
    auto w = std::make_unique<tarsel_sqlite::QueuedWriter>([db] { return std::make_unique<GexStore>(db); },
                                                           tarsel_sqlite::QueuedWriter::Notice{}, o);
    w->push(bar(minute(1), 1.0));
    ASSERT_TRUE(testing_support::eventually([&] { return count(db, "SELECT COUNT(*) FROM bars_1m") >= 2'000; }, 30.0, 0.001));
    const tarsel_sqlite::CloseReport r = w->close();
    w.reset();
    const auto written = count(db, "SELECT COUNT(*) FROM bars_1m");
    EXPECT_LT(written, N) << "given up partway";
    EXPECT_EQ(r.lost, 0u);
    const auto own = count(db, "SELECT COUNT(*) FROM bars_1m WHERE ts = '" + minute(1) + "'");
    EXPECT_EQ(r.pending, static_cast<std::size_t>(N + 1 - own));
    EXPECT_EQ(tarsel_sqlite::read_pending(testing_support::read_text(o.pending)).size(), static_cast<std::size_t>(N + 1 - own));

    Desk1 d(dir, 200'000);
    ASSERT_TRUE(testing_support::eventually([&] { return !fs::exists(d.pending); }, 60.0, 0.01));
    ASSERT_TRUE(d.w->flush(10.0));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bars_1m"), N + 1);
    EXPECT_EQ(count(db, "SELECT COUNT(DISTINCT ts) FROM bars_1m"), N + 1);
    EXPECT_EQ(d.w->lost(), 0u);
}

// A replay found again adds nothing, whatever form its values take in their columns (a whole
// number or a numeric text where the column holds reals, a null), and a row the file holds twice
// is there twice.
TEST(PendingFile, AReplayFoundAgainAddsNothingWhateverFormItsValuesTake) {
    TempDir dir;
    const std::vector<std::string> cols = {"ts", "o", "h", "l", "c"};
    std::vector<Write> writes;
    for (int i = 0; i < 40; ++i) {
        const Value v = i % 4 == 0 ? Value(std::int64_t{21000 + i})
                        : i % 4 == 1 ? Value(std::to_string(21000 + i) + ".5")
                        : i % 4 == 2 ? Value()
                                     : Value(21000.25 + i);
        writes.push_back(Write{"bars_1m", cols, {{Value(minute(i % 20)), v, v, v, Value(std::int64_t{i % 20})}}, "", Value()});
    }
    writes.push_back(writes.front());
    const std::string text = tarsel_sqlite::pending_text(writes);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "the same file found again");
        testing_support::write_text(dir / "gex_lab.db.pending.json", text);
        Desk1 d(dir);
        d.w->push(bar(minute(50), 1.0));
        ASSERT_TRUE(d.w->flush(10.0));
        EXPECT_EQ(count(d.db, "SELECT COUNT(*) FROM bars_1m WHERE ts < '" + minute(50) + "'"), 41);
        EXPECT_EQ(d.w->lost(), 0u);
    }
}

// Each form a file of ours never takes is refused, naming what is wrong, wherever it sits in the
// file (columns after rows included).
TEST(PendingFile, EachFormNotOursIsRefusedByName) {
    const std::string ok = R"({"table": "bars_1m", "columns": ["ts"], "rows": [["a"]]})";
    const auto file = [](const std::string& writes) { return "{\"writes\": [" + writes + "]}"; };
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"[]", "not an object"},
        {R"({"writes": {}})", "no writes list"},
        {R"({"other": []})", "no writes list"},
        {file("7"), "a write that is not an object"},
        {file(R"({"columns": ["ts"], "rows": []})"), "no table text"},
        {file(R"({"table": "bars_1m", "columns": "ts", "rows": []})"), "no columns list"},
        {file(R"({"table": "bars_1m", "columns": ["ts"], "rows": "a"})"), "no rows list"},
        {file(R"({"table": "bars_1m", "columns": ["ts"]})"), "no rows list"},
        {file(R"({"table": "bars_1m", "columns": [], "rows": []})"), "a write without columns"},
        {file(R"({"table": "bars_1m", "columns": ["t s"], "rows": []})"), "a column name that is no plain name"},
        {file(R"({"table": "1", "columns": ["ts"], "rows": []})"), "a table name that is no plain name"},
        {file(R"({"table": "9gex_log", "columns": ["ts"], "rows": []})"), "a table name that is no plain name"},
        {file(R"({"table": "gex_log", "columns": ["1"], "rows": []})"), "a column name that is no plain name"},
        {file(R"({"table": "gex_log", "columns": ["ts"], "rows": [], "replace_col": "1", "replace_val": 1})"),
         "a column name that is no plain name"},
        {file(R"({"table": "bars_1m", "rows": [["a"], ["b", "c"]], "columns": ["ts"]})"), "a row of the wrong width"},
        {file(R"({"table": "bars_1m", "rows": [["a", "b"]], "columns": ["ts"]})"), "a row of the wrong width"},
        {file(R"({"table": "bars_1m", "columns": ["ts"], "rows": [[true]]})"), "a value that is no number, text or null"},
        {file(R"({"table": "bars_1m", "columns": ["ts"], "rows": [[[1]]]})"), "a value that is no number, text or null"},
        {file(R"({"table": "bars_1m", "columns": ["ts"], "rows": [], "replace_col": "ts"})"), "no replace_val"},
        {file(ok + ", " + R"({"table": "bars_1m", "columns": ["ts"], "rows": [["a"]], "replace_col": 3, "replace_val": 1})"),
         "no replace_col text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const std::size_t bound : {std::size_t{0}, std::size_t{100}}) {
            try {
                (void)tarsel_sqlite::read_pending(c.text, bound, UINTMAX_MAX);
                ADD_FAILURE() << "read";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            }
        }
    }
    const auto read = tarsel_sqlite::read_pending(file(R"({"rows": [["a"]], "note": {"x": [1]}, "columns": ["ts"], "table": "t"})"));
    ASSERT_EQ(read.size(), 1u) << "members in any order, others passed over";
    EXPECT_EQ(read[0].table, "t");
    EXPECT_EQ(read[0].rows, (std::vector<tarsel_sqlite::Params>{{Value(std::string("a"))}}));
}

}  // namespace

namespace {

// The process's peak resident memory since the last reset (VmHWM), in bytes; 0 where it cannot be
// read or reset, or under a sanitizer's allocator.
std::size_t peak_reset() {
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
    return 0;
}
std::size_t peak_rss() {
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
#endif
    return 0;
}

// The text a close writes keeps the file's form (each write one object of table, columns, rows and
// the replace), and a dense write's text costs memory of the order of its bytes, not a document of
// its rows.
TEST(PendingFile, AWritesTextKeepsItsFormAndCostsAboutItsBytes) {
    const Write snap{"open_iv", {"day", "k", "iv", "note"},
                     {{Value(std::string("2027-01-15")), Value(std::int64_t{21000}), Value(0.25), Value()},
                      {Value(std::string("2027-01-15")), Value(std::int64_t{-3}), Value(std::nan("")), Value(std::string("a\"b\xC3\xA9"))}},
                     "day", Value(std::string("2027-01-15"))};
    const Write plain{"gex_log", {"ts"}, {{Value(std::string("2027-01-15T09:30:00"))}}, "", Value()};
    EXPECT_EQ(tarsel_sqlite::pending_text({snap, plain, Write{"gex_log", {"ts"}, {}, "", Value()}}),
              "{\"writes\": [{\"table\": \"open_iv\", \"columns\": [\"day\", \"k\", \"iv\", \"note\"], \"rows\": "
              "[[\"2027-01-15\", 21000, 0.25, null], [\"2027-01-15\", -3, NaN, \"a\\\"b\\u00e9\"]], \"replace_col\": \"day\", "
              "\"replace_val\": \"2027-01-15\"}, {\"table\": \"gex_log\", \"columns\": [\"ts\"], \"rows\": [[\"2027-01-15T09:30:00\"]]}, "
              "{\"table\": \"gex_log\", \"columns\": [\"ts\"], \"rows\": []}]}\n");

    Write dense{"gex_log", {"ts"}, {}, "", Value()};
    for (int i = 0; i < 400'000; ++i) dense.rows.push_back({Value("2026-01-02T" + std::to_string(1'000'000 + i))});
    const std::vector<Write> writes{dense};
    peak_reset();
    const std::size_t before = peak_rss();
    if (before == 0) GTEST_SKIP() << "no peak memory here";
    const std::string text = tarsel_sqlite::pending_text(writes);
    const std::size_t grew = peak_rss() - before;
    EXPECT_LT(grew, 3 * text.size()) << grew / 1024 << " kB for a text of " << text.size() / 1024 << " kB";
    EXPECT_EQ(tarsel_sqlite::read_pending(text).at(0).rows.size(), 400'000u);
}

}  // namespace
