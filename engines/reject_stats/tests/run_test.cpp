// The scorecard run: the level file, the console and the failures, on logs GexStore wrote.
#include <sys/wait.h>

#include <array>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/json.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/tarsel_sqlite.h"
#include "support.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace rs_test;
using gex_store::GexStore;
using gex_store::LevelsRow;
using testing_support::FakeClock;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// In the pinned zone this is 2026-06-11T09:00:00, which the expected "generated" stamp further
// down relies on.
const double NOW = JUNE_1 + 10 * 86400.0;

// The golden log: 60 snapshots 40 days before NOW, then 90 in the last day, one a minute. Price
// swings through the walls and the flip; the HVL is never near and is missing on every tenth row;
// the regime cycles POSITIVE, POSITIVE, NEGATIVE, NEGATIVE, missing.
void fill_golden(const std::filesystem::path& db, double base, double scale) {
    FakeClock clock;
    // The store takes its stamps from the fake clock, so the clock has to be set before each row
    // is logged.
    GexStore store(db, {100, &clock});
    for (int i = 0; i < 150; ++i) {
        // The first 60 rows fall outside the 30-day window and the last 90 inside it. That is
        // above the 50-row minimum, so the recent walk runs on 90 rows while the all-history walk
        // sees 150.
        const double start = i < 60 ? NOW - 40 * 86400.0 : NOW - 86400.0;
        clock.set(start + 60.0 * (i < 60 ? i : i - 60));
        // The slow wave takes about 69 rows per cycle and the two waves together stay within 117
        // points, enough to pass the walls at 90 but far short of the HVL at 400.
        const double swing = 110.0 * std::sin(i / 11.0) + 7.0 * std::sin(1.7 * i);
        // Prices land on quarter points at either scale.
        const double px = base + std::round(scale * swing * 4.0) / 4.0;
        LevelsRow lv;
        const int r = i % 5;
        // The fifth row of each cycle leaves the regime unset, so its touches have no regime cell
        // to count in.
        if (r < 4) lv.regime = r < 2 ? "POSITIVE" : "NEGATIVE";
        lv.total = 1e9;
        lv.call_wall = base + scale * 90.0;
        lv.put_wall = base - scale * 90.0;
        // The flip jumps by 10 scaled points every 20 rows, so the walk also meets a level that
        // moves.
        lv.flip = base + scale * (i % 40 < 20 ? 5.0 : -5.0);
        if (i % 10 != 0) lv.hvl = base + scale * 400.0;
        store.log_gex(px, lv);
    }
}

// n snapshots a minute apart in the last hour before NOW.
void fill_plain(const std::filesystem::path& db, int n) {
    // Rows are added to whatever the database already holds, and each call starts again at the
    // same first stamp. With n = 0 the call still leaves a readable, empty log. Up to 60 rows stay
    // before NOW.
    FakeClock clock;
    GexStore store(db, {100, &clock});
    for (int i = 0; i < n; ++i) {
        clock.set(NOW - 3600.0 + 60.0 * i);
        // Prices step from 21000 to 21018, passing the call wall at 21004; the put wall is 100
        // points away and the other two levels are absent.
        store.log_gex(21000.0 + (i % 7) * 3.0, {"POSITIVE", 1.0, 21004.0, 20900.0, std::nullopt, std::nullopt});
    }
}

// Shared by the in-process runs and the child process, so both are checked the same way.
struct Result {
    int rc;
    std::string out, err;
};

Result run_once(const Settings& s, double now) {
    const FakeClock clock(now);
    std::ostringstream out, err;
    const int rc = reject_stats::run(s, clock, out, err);
    return {rc, out.str(), err.str()};
}

// Cuts from the time of writing to the end of the text. This loses no other data because
// "generated" is the last member of the file.
std::string without_generated(const std::string& text) {
    const auto at = text.find(" \"generated\": ");
    return at == std::string::npos ? text : text.substr(0, at);
}

// The level file uses the platform's line ending while the expected texts are written with LF, so
// they are converted before comparing.
std::string native_lines(std::string text) {
#ifdef _WIN32
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
#else
    return text;
#endif
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override { pin_tz(); }
    // Declared before the settings, which are built from its path.
    TempDir dir;
    Settings s = settings_for(dir.path());
};

TEST_F(RunTest, TooFewRowsLeaveTheFileAlone) {
    const std::string previous = "{\"previous\": true}";
    write_text(s.OUT, previous);
    // An empty log is not a failure: it takes the too-few-rows path with exit code 0, unlike a
    // missing database, which exits with 1.
    fill_plain(s.DB, 0);
    auto r = run_once(s, NOW);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "only 0 gex_log rows \u2014 not enough to score yet\n");
    fill_plain(s.DB, 49);
    r = run_once(s, NOW);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "only 49 gex_log rows \u2014 not enough to score yet\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(s.OUT), previous);

    // One more row brings the log to 50, exactly the minimum, so the file is now written.
    fill_plain(s.DB, 1);
    r = run_once(s, NOW);
    EXPECT_EQ(r.rc, 0) << r.err;
    const auto doc = common::parse_json(read_text(s.OUT));
    EXPECT_EQ(common::get_int(doc, "rows"), 50);
    // 50 recent snapshots are enough for a recent walk: its rate is a real number.
    EXPECT_TRUE(common::get_object(common::get_object(doc, "call_wall"), "recent")["reject_pct"].IsDouble());

    // Forty days on, nothing is recent: the recent rate is the integer 0 and the rate shrinks to the prior.
    r = run_once(s, NOW + 40 * 86400.0);
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::string text = read_text(s.OUT);
    const auto later = common::parse_json(text);
    const auto& cw = common::get_object(later, "call_wall");
    // The type matters as well as the value: without a recent walk the rate is an integer, with
    // one it is a double.
    EXPECT_TRUE(common::get_object(cw, "recent")["reject_pct"].IsInt64());
    // Three blanks put the member inside "recent" inside the kind, and the line break right after
    // the 0 rules out "0.0".
    EXPECT_NE(text.find(native_lines("   \"reject_pct\": 0\n  },")), std::string::npos) << text;
    EXPECT_EQ(common::get_int(common::get_object(cw, "recent"), "n"), 0);
    // With no recent holds or breaks, the shrunk rate must equal the prior after its clipping,
    // whatever the all-history rate is.
    const auto prior = reject_stats::_shrink(common::get_number(cw, "reject_pct"), 20.0, 0, 0);
    EXPECT_EQ(common::get_number(cw, "shrunk_pct"), prior.shrunk_pct);
}

// Compares with a committed file (LF line ends, the file itself in native ones); on a difference the text is left in
// the working directory.
void expect_golden(const std::string& got, const std::string& name, bool native = false) {
    const std::filesystem::path golden = std::filesystem::path(REJECT_STATS_GOLDEN) / name;
    const std::string want = native ? native_lines(read_text(golden)) : read_text(golden);
    EXPECT_EQ(got, want) << name;
    // The actual text goes under a separate name, so a failing run never overwrites the golden
    // file.
    if (got != want) write_text(std::filesystem::current_path() / (name + ".actual"), got);
}

TEST_F(RunTest, GoldenFileAndConsole) {
    // The scale shrinks the whole price path along with its levels: at 0.21 the ES walls sit 18.9
    // points from 5000, in keeping with that market's smaller thresholds.
    struct Market {
        const char* code;
        double base, scale;
        const char* file;
        const char* console;
    };
    const Market markets[] = {{"NQ", 21000.0, 1.0, "level_stats_nq.json", "console_nq.txt"},
                              {"ES", 5000.0, 0.21, "level_stats_es.json", "console_es.txt"}};
    for (const auto& m : markets) {
        SCOPED_TRACE(m.code);
        const Settings ms = settings_for(dir.path(), m.code);
        fill_golden(ms.DB, m.base, m.scale);
        const auto r = run_once(ms, NOW);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expect_golden(read_text(ms.OUT), m.file, true);
        std::string console = r.out;
        const std::string path = ms.OUT.string();
        // The temporary directory differs from run to run, so its path is replaced by a fixed mark
        // before comparing.
        console.replace(console.find(path), path.size(), "<OUT>");
        expect_golden(console, m.console);

        std::istringstream lines(r.out);
        std::string line;
        std::vector<std::string> all;
        while (std::getline(lines, line)) all.push_back(line);
        // A summary line, a blank, the header, four kinds, a blank and the path make nine lines;
        // the header is index 2 and the kinds are 3 to 6.
        ASSERT_EQ(all.size(), 9u);
        EXPECT_EQ(all[2].size(), 91u);
        for (int k = 3; k < 7; ++k) EXPECT_EQ(all[static_cast<std::size_t>(k)].size(), 90u) << all[k];
        // The HVL is never touched: no rate, the 50 % prior and no read.
        EXPECT_EQ(all[6], "hvl              0       0%      0        0       0.0pt       0%     50%    32-68       NO");

        // A second run a few seconds later differs only in its time of writing.
        const std::string first = read_text(ms.OUT);
        // Five seconds move the recent cut too, but no row lies near it, so the scores cannot
        // change.
        const auto again = run_once(ms, NOW + 5.0);
        ASSERT_EQ(again.rc, 0);
        const std::string second = read_text(ms.OUT);
        EXPECT_NE(first, second);
        EXPECT_EQ(without_generated(first), without_generated(second));
        EXPECT_TRUE(second.ends_with(native_lines(" \"generated\": \"2026-06-11T09:00:05\"\n}"))) << second;
    }
}

TEST_F(RunTest, JunkRowsAreSkippedCountedAndNeverReachTheFile) {
    fill_golden(s.DB, 21000.0, 1.0);
    // The baseline is taken before the junk goes in. Both runs use the same NOW, so the files can
    // be compared whole, time of writing included.
    const auto clean = run_once(s, NOW);
    ASSERT_EQ(clean.rc, 0) << clean.err;
    const std::string want = read_text(s.OUT);
    {
        // Junk touches of every wall, as a broken writer or a hostile stream left them.
        tarsel_sqlite::Connection conn(s.DB, tarsel_sqlite::Access::read_write);
        const double inf = HUGE_VAL;
        // Each entry is price, call wall, put wall, with exactly one bad value. The good ones put
        // the price right at a wall, so a row that slipped through would count as a touch. 1e308
        // is finite and is caught only by the band.
        const std::vector<std::array<double, 3>> junk = {
            {1e308, 21090.0, 20910.0}, {inf, 21090.0, 20910.0},  {21090.0, 1e308, 20910.0},
            {21090.0, inf, 20910.0},   {21090.0, -inf, 20910.0}, {21090.0, 21090.0, 1e308}};
        for (std::size_t i = 0; i < junk.size(); ++i) {
            // The stamps fall half a minute after the first six golden rows of the last day, so
            // the junk sorts in among rows that are graded.
            conn.exec("INSERT INTO gex_log (ts,price,regime,call_wall,put_wall) VALUES (?,?,?,?,?)",
                      {tarsel_sqlite::Value(common::local_stamp(NOW - 86400.0 + 30.0 + 60.0 * static_cast<double>(i))),
                       tarsel_sqlite::Value(junk[i][0]), tarsel_sqlite::Value(std::string("POSITIVE")),
                       tarsel_sqlite::Value(junk[i][1]), tarsel_sqlite::Value(junk[i][2])});
        }
        // A sound row stamped two days ahead of the clock.
        conn.exec("INSERT INTO gex_log (ts,price,regime,call_wall,put_wall) VALUES (?,?,?,?,?)",
                  {tarsel_sqlite::Value(common::local_stamp(NOW + 2 * 86400.0)), tarsel_sqlite::Value(21090.0),
                   tarsel_sqlite::Value(std::string("POSITIVE")), tarsel_sqlite::Value(21090.0),
                   tarsel_sqlite::Value(20910.0)});
    }
    const auto r = run_once(s, NOW);
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string got = read_text(s.OUT);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find("Infinity"), std::string::npos);
    EXPECT_EQ(got.find("NaN"), std::string::npos);
    // Six rows with a bad number and one stamped ahead make seven.
    EXPECT_TRUE(r.out.ends_with("skipped 7 gex_log rows with a non-finite or implausible price or level or a stamp ahead of the clock\n")) << r.out;
}

// The record is filled by hand and printed without a walk, so each column can be checked alone.
// The rate is printed as stored, not worked out again: 7 holds and 3 breaks would be 70 %, yet the
// line shows 72 %.
TEST_F(RunTest, ConsoleColumns) {
    reject_stats::LevelStats st;
    st.rows = 1234;
    st.since = "2026-05-01";
    auto& cw = st.kinds[0];
    cw.n = 12345678;  // a wider value widens its field
    cw.reject = 7;
    cw.brk = 3;
    cw.timeout = 2;
    // Exact halves round to the even digit: 72.5 prints as 72, 89.5 as 90 and 14.25 as 14.2.
    cw.reject_pct = 72.5;
    cw.avg_bounce = 14.25;
    cw.recent = reject_stats::RecentCell{30, 4, 2, 1, 66.7};
    cw.shrunk_pct = 89.5;
    cw.ci90 = std::array<double, 2>{72.5, 89.5};
    cw.no_read = false;
    // This kind has no recent cell and the last two lack an interval as well; absent values print
    // as 0, and an absent no_read as "yes".
    st.kinds[1].ci90 = std::array<double, 2>{0.0, 100.0};
    st.kinds[1].no_read = true;
    std::ostringstream out;
    reject_stats::print_report(st, "/data/level_stats.json", out);
    EXPECT_EQ(out.str(),
              "1234 snapshots since 2026-05-01\n"
              "\n"
              "level      touches  reject%  break  timeout  avg bounce  rec30d%  shrunk         ci90  read\n"
              "call_wall  12345678      72%      3        2      14.2pt      67%     90%    72-90      yes\n"
              "put_wall         0       0%      0        0       0.0pt       0%      0%     0-100      NO\n"
              "flip             0       0%      0        0       0.0pt       0%      0%     0-0       yes\n"
              "hvl              0       0%      0        0       0.0pt       0%      0%     0-0       yes\n"
              "\n"
              "wrote /data/level_stats.json\n");
}

// A log of only the columns the scorecard reads (no id, no total) scores as GexStore's own does.
TEST_F(RunTest, AGammaLogOfTheScorecardsColumnsOnlyIsScored) {
    fill_plain(s.DB, 60);
    ASSERT_EQ(run_once(s, NOW).rc, 0);
    const std::string want = without_generated(read_text(s.OUT));
    const std::string seven = "ts, price, regime, call_wall, put_wall, flip, hvl";
    // Ordering by id copies the rows in the order they were logged.
    const auto logged = tarsel_sqlite::Connection(s.DB, tarsel_sqlite::Access::read_only)
                            .query("SELECT " + seven + " FROM gex_log ORDER BY id");
    ASSERT_EQ(logged.size(), 60u);

    // A second directory is needed because the database name is the same in both.
    TempDir narrow_dir("reject-stats-narrow");
    const Settings narrow = settings_for(narrow_dir.path());
    {
        tarsel_sqlite::Connection conn(narrow.DB, tarsel_sqlite::Access::create);
        // Neither an id nor a total column exists here, so a reader that asked for either would
        // fail.
        conn.exec("CREATE TABLE gex_log (ts TEXT, price REAL, regime TEXT, call_wall REAL, put_wall REAL, flip REAL, "
                  "hvl REAL)");
        conn.locked([&](tarsel_sqlite::Session& session) {
            session.exec_many("INSERT INTO gex_log (" + seven + ") VALUES (?,?,?,?,?,?,?)", logged);
        });
    }
    const auto r = run_once(narrow, NOW);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_generated(read_text(narrow.OUT)), want);
}

TEST_F(RunTest, FailuresExitOneAndKeepTheFile) {
    const std::string previous = "{\"previous\": true}";
    write_text(s.OUT, previous);

    // The run must report the missing database without creating it.
    auto r = run_once(s, NOW);  // no database yet
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(s.DB));

    // The file exists but has no SQLite header, so this failure comes from reading the file, not
    // from finding it.
    write_text(s.DB, std::string(4096, 'x'));  // not a database
    r = run_once(s, NOW);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(read_text(s.OUT), previous);

    // A file that cannot be written: its directory is a regular file.
    std::filesystem::remove(s.DB);
    fill_plain(s.DB, 60);
    Settings blocked = s;
    // The parent of this path is the earlier level file itself, so the write has to fail, and the
    // same file then shows that its old text survived.
    blocked.OUT = dir / "level_stats.json" / "level_stats.json";
    r = run_once(blocked, NOW);
    EXPECT_EQ(r.rc, 1);
    // The summary must not appear when the write fails, since it would announce a file that was
    // not written.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(read_text(s.OUT), previous);
}

TEST_F(RunTest, TheProgram) {
    TempDir io("reject-stats-cli");
    auto program = [&](const std::string& env) {
        // An inherited instrument is removed first, and the test's own setting comes later in the
        // command, so it wins. The stray argument shows that the program ignores its arguments.
        const std::string cmd = "env -u TARSEL_INSTRUMENT TZ=America/Los_Angeles TARSEL_DATA_DIR='" +
                                dir.path().string() + "' " + env + " '" + REJECT_STATS_EXE + "' ignored >'" +
                                (io / "out").string() + "' 2>'" + (io / "err").string() + "'";
        const int rc = std::system(cmd.c_str());
        // A child ended by a signal has no exit code and is reported as -1, which matches no
        // expected result.
        return Result{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_text(io / "out"), read_text(io / "err")};
    };
    auto r = program("");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(s.DB));

    fill_plain(s.DB, 60);
    r = program("");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("60 snapshots since ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nwrote " + s.OUT.string() + "\n")) << r.out;
    EXPECT_EQ(common::get_int(common::parse_json(read_text(s.OUT)), "rows"), 60);

    const Settings es = settings_for(dir.path(), "ES");
    fill_plain(es.DB, 3);
    // The other market's log holds 60 rows, so a count of 3 proves that the variable chose the ES
    // database, in lower case too.
    r = program("TARSEL_INSTRUMENT=es");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "only 3 gex_log rows \u2014 not enough to score yet\n");
}

}  // namespace
