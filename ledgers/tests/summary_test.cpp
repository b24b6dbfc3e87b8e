// The --summary reports on small known files.
#include <SQLiteCpp/Exception.h>

#include <sstream>

#include "ledger_test_support.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace {

using namespace ledger_test;
using testing_support::TempDir;

// The full-text comparisons below are exact, so these rules must stay 56 characters wide like the
// ones the reports print.
const std::string EQ(56, '=');
const std::string DASH(56, '-');

// Hands f a string stream and returns what it wrote. If f throws, the text is lost with the
// stream, so the tests of a failing report hold a stream of their own.
template <class F>
std::string capture(F&& f) {
    std::ostringstream out;
    f(out);
    return out.str();
}

TEST(GexSummary, MissingFileIsOneLineAndCreatesNothing) {
    TempDir dir;
    const auto p = dir / "gex_lab.db";
    EXPECT_EQ(capture([&](auto& o) { gex_store::_summary(p, o); }), "no database yet at " + p.string() + "\n");
    // Opening the path in a creating mode would leave an empty database behind, which the returned
    // text alone would not show.
    EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(GexSummary, KnownFile) {
    TempDir dir;
    const auto p = dir / "gex_lab.db";
    {
        // The store lives in an inner block, so it is destroyed before the report opens the file.
        gex_store::GexStore store(p);
        auto& c = store.conn;
        // Three rows are inserted, two with win set: 2 of 3 gives the 67% below. The net is 412.5
        // - 80.0 = 332.5, as the third row's NULL pnl adds nothing.
        c.exec("INSERT INTO trades (time,setup,dir,pnl,reason,win,p_win) VALUES "
               "('2026-07-01T09:31:05','fade_cw','short',412.5,'target',1,0.634)");
        c.exec("INSERT INTO trades (time,setup,dir,pnl,reason,win) VALUES "
               "('2026-07-01T10:02:44','pw_bounce','long',-80.0,'stop',0)");
        // A row with nothing but its win flag still prints.
        c.exec("INSERT INTO trades (win) VALUES (1)");
        c.exec("INSERT INTO gex_log (ts, price) VALUES ('2026-07-01T09:30:00', 21000.0)");
        c.exec("INSERT INTO gex_log (ts, price) VALUES ('2026-07-01T09:31:00', 21001.0)");
        // These bars must leave no trace in the report: the expected text has no line for them.
        for (int i = 0; i < 4; ++i) store.log_bar("2026-07-01T09:30:00", 1, 1, 1, 1);
    }
    // The row without a time heads the trade list, although SQLite puts NULL last in a descending
    // sort, so the list runs by insertion and not by time. 412.5 shows as +412 and 0.634 as 0.63;
    // the P(win) part is left out where p_win is NULL, but the space before it stays.
    const std::string expected = EQ + "\n"
        "  GEX LAB DATABASE  \xc2\xb7  " + p.string() + "\n" + EQ + "\n"
        "  trades               3 rows\n"
        "  signals              0 rows\n"
        "  events               0 rows\n"
        "  account_log          0 rows\n"
        "  ml_log               0 rows\n"
        "  gex_log              2 rows\n"
        "  state_minutes        0 rows\n" + DASH + "\n"
        "  trades: 3  \xc2\xb7  win 67%  \xc2\xb7  net $332.5\n"
        "  gex snapshots: 2  (2026-07-01T09:30:00 -> 2026-07-01T09:31:00)\n"
        "\n"
        "  last 5 trades:\n"
        "      None           None  None (None) \n"
        "    10:02:44  pw_bounce      long  -80 (stop) \n"
        "    09:31:05  fade_cw        short +412 (target) P(win)=0.63\n" + EQ + "\n";
    EXPECT_EQ(capture([&](auto& o) { gex_store::_summary(p, o); }), expected);
}

TEST(GexSummary, FreshOldAndBrokenFiles) {
    TempDir dir;
    const auto p = dir / "gex_lab.db";
    { gex_store::GexStore store(p); }
    const auto fresh = capture([&](auto& o) { gex_store::_summary(p, o); });
    // With no trades and no snapshots both total lines are dropped, so the dashed rule is followed
    // directly by the blank line, the heading and the closing rule.
    EXPECT_NE(fresh.find("  state_minutes        0 rows\n" + DASH + "\n\n  last 5 trades:\n" + EQ + "\n"),
              std::string::npos)
        << fresh;
    EXPECT_EQ(fresh.find("bars_1m"), std::string::npos);

    // A trade whose win is NULL counts as a loss; an old file without ml_log reports the gap.
    {
        auto c = outside(p);
        c->exec("INSERT INTO trades (pnl) VALUES (-5)");
        c->exec("DROP TABLE ml_log");
    }
    const auto old = capture([&](auto& o) { gex_store::_summary(p, o); });
    // The match runs on into the gex_log line to show that one failed count does not stop the
    // counts after it.
    EXPECT_NE(old.find("  ml_log         (error: no such table: ml_log)\n  gex_log"), std::string::npos) << old;
    // The net keeps one decimal and puts the sign after the dollar, $-5.0, while the list rounds
    // the same pnl to -5.
    EXPECT_NE(old.find("  trades: 1  \xc2\xb7  win 0%  \xc2\xb7  net $-5.0\n"), std::string::npos) << old;
    EXPECT_NE(old.find("  last 5 trades:\n      None           None  -5 (None) \n"), std::string::npos) << old;

    // Without trades the report stops where the unguarded query fails.
    outside(p)->exec("DROP TABLE trades");
    // The stream is held here because the call throws and the text printed before the failure is
    // still needed.
    std::ostringstream out;
    EXPECT_THROW(gex_store::_summary(p, out), SQLite::Exception);
    EXPECT_NE(out.str().find("  trades         (error: no such table: trades)\n"), std::string::npos);
    EXPECT_EQ(out.str().find("last 5 trades"), std::string::npos);
}

TEST(LedgerSummary, MissingFileIsOneLine) {
    TempDir dir;
    const auto p = dir / "tarsel2_lab.db";
    EXPECT_EQ(capture([&](auto& o) { tarsel2_db::_summary(p, o); }), "no database yet at " + p.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(LedgerSummary, KnownFileWhileTheDeskHoldsIt) {
    // The expected times are New York wall times, so the zone is fixed before the ledger formats
    // the clock's time.
    pin_tz();
    TempDir dir;
    const auto p = dir / "tarsel2_lab.db";
    // 1135 seconds are 18 min 55 s, which puts JULY_1 itself at 09:31:05.
    testing_support::FakeClock clock(JULY_1 + 1135);  // 09:50:00 New York
    // db stays open until the test ends, so the report must find rows that may still be in the
    // write-ahead log and not yet in the main file.
    tarsel2_db::T2DB db(p, {tarsel_sqlite::BUSY_TIMEOUT_MS, &clock});
    // One transaction makes this a single commit instead of 1234.
    db.conn.transaction([](tarsel_sqlite::Session& s) {
        for (int i = 0; i < 1234; ++i) {
            char ts[32];
            // The last i is 1233 = 20 * 60 + 33, hence the 09:20:33 that ends the expected range.
            std::snprintf(ts, sizeof ts, "2026-07-01T09:%02d:%02d", i / 60, i % 60);
            s.exec("INSERT INTO flow_desk_log (ts, px) VALUES (?, ?)", {Value(std::string(ts)), R(21000.0 + i)});
        }
    });
    db.conn.exec("INSERT INTO flow_events (ts,kind,side,px,halflife_s,outcome) VALUES "
                 "('2026-07-01T09:45:10','TOUCH',-1,21010.0,3.25,'held')");
    // No time is given, so the clock's 09:50:00 is stored. The unset half-life prints as hl=None,
    // and the unset outcome prints as nothing after the space.
    db.log_ev({.kind = "SWEEP", .side = 1, .px = 21000.25});
    db.save_open_iv("2026-07-01", {{"2026-07-17", 21000.0, "C", 0.18}, {"2026-07-17", 21000.0, "P", 0.19}});

    const std::string expected = EQ + "\n"
        "  TARSEL 2 FLOW DESK LEDGER  \xc2\xb7  " + p.string() + "\n" + EQ + "\n"
        "  flow_desk_log     1234 rows  (2026-07-01T09:00:00 -> 2026-07-01T09:20:33)\n"
        "  flow_events          2 rows  (2026-07-01T09:45:10 -> 2026-07-01T09:50:00)\n"
        "  open_iv              2 rows\n"
        "\n"
        "  last 5 events:\n"
        "    09:50:00  SWEEP      side=1 px=21000.25 hl=None \n"
        "    09:45:10  TOUCH      side=-1 px=21010.0 hl=3.25 held\n" + EQ + "\n";
    EXPECT_EQ(capture([&](auto& o) { tarsel2_db::_summary(p, o); }), expected);
}

TEST(LedgerSummary, FreshAndBrokenFiles) {
    TempDir dir;
    const auto p = dir / "tarsel2_lab.db";
    { tarsel2_db::T2DB db(p); }
    // An empty table shows its count without a time range, and the events heading is printed even
    // with nothing under it.
    EXPECT_EQ(capture([&](auto& o) { tarsel2_db::_summary(p, o); }),
              EQ + "\n  TARSEL 2 FLOW DESK LEDGER  \xc2\xb7  " + p.string() + "\n" + EQ + "\n" +
                  "  flow_desk_log        0 rows\n"
                  "  flow_events          0 rows\n"
                  "  open_iv              0 rows\n"
                  "\n"
                  "  last 5 events:\n" +
                  EQ + "\n");

    outside(p)->exec("DROP TABLE flow_events");
    std::ostringstream out;
    EXPECT_THROW(tarsel2_db::_summary(p, out), SQLite::Exception);
    // The failed count is reported in its line and open_iv is still counted; the exception comes
    // only from the later query for the last events.
    EXPECT_NE(out.str().find("  flow_events    (error: no such table: flow_events)\n  open_iv              0 rows\n"),
              std::string::npos)
        << out.str();
    const std::string tail = "  last 5 events:\n";
    // The heading is written before the query that throws, so the output ends right there, without
    // the closing rule.
    EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail);
}

}  // namespace
