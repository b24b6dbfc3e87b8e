// The conditional playbook on state histories in gex_lab.db.
#include <cmath>
#include <stdexcept>

#include "common/format.h"
#include "ledgers/gex_store/gex_store.h"
#include "support.h"

namespace {

using namespace to_test;
using gex_store::GexStore;
using touch_odds::Playbook;
using touch_odds::PlaybookResult;
using touch_odds::StateCode;
using testing_support::FakeClock;
using tarsel_sqlite::Value;

// One state_minutes row; an empty regime, vrp or cvd is stored as NULL.
struct Minute {
    double at;
    Value px;
    std::optional<std::string> regime = std::nullopt;
    std::optional<double> vrp = std::nullopt;
    std::optional<double> cvd = std::nullopt;
    std::optional<std::string> ts = std::nullopt;  // replaces the stamp of `at`
};

Value opt(const std::optional<double>& v) { return v ? Value(*v) : Value(); }

// Written in one transaction: a history of hundreds of rows committed one by one is slow on disk.
void write(const std::filesystem::path& db, const std::vector<Minute>& rows) {
    GexStore store(db);
    std::vector<tarsel_sqlite::Params> params;
    for (const auto& m : rows) {
        params.push_back({Value(m.ts.value_or(common::local_stamp(m.at))), m.px,
                          m.regime ? Value(*m.regime) : Value(), opt(m.vrp), opt(m.cvd)});
    }
    store.conn.transaction([&](tarsel_sqlite::Session& s) {
        s.exec_many("INSERT INTO state_minutes (ts, px, regime, vrp, cvd) VALUES (?,?,?,?,?)", params);
    });
}

// Desk 1's own writer, one committed row per minute as it runs.
void log_minutes(const std::filesystem::path& db, const std::vector<Minute>& rows) {
    FakeClock clock;
    GexStore store(db, {100, &clock});
    for (const auto& m : rows) {
        clock.set(m.at);
        tarsel_sqlite::Record d{{"px", m.px}};
        if (m.regime) d["regime"] = Value(*m.regime);
        if (m.vrp) d["vrp"] = Value(*m.vrp);
        if (m.cvd) d["cvd"] = Value(*m.cvd);
        store.log_state(d);
    }
}

// n negative-gamma minutes a day before JUNE_1 (12:00 New York on), one a minute.
std::vector<Minute> filler(int n, double start = JUNE_1 - 86400.0) {
    std::vector<Minute> rows;
    for (int i = 0; i < n; ++i) rows.push_back({start + 60.0 * i, Value(20000.0 + i % 7), "NEGATIVE"});
    return rows;
}

// 12:30 New York ten days after JUNE_1: the present block is h12.
constexpr double NOW = JUNE_1 + 10 * 86400.0 + 1800.0;

struct Book {
    explicit Book(double now = NOW) : clock(now), pb(dir.s, clock) {}
    DataDir dir;
    FakeClock clock;
    Playbook pb;
};

PlaybookResult pos_now(Book& b) { return b.pb.compute("POSITIVE", std::nullopt, std::nullopt); }

TEST(PlaybookCode, StateCodeAndCellText) {
    const double nan = std::nan("");
    const struct {
        std::optional<std::string> regime;
        std::optional<double> vrp;
        int hour;
        std::optional<double> flow;
        const char* cell;
    } cases[] = {
        {"POSITIVE", 1.1, 0, 0.0, "POS\u00b7hiV\u00b7h00\u00b7flow-"},
        {"positive", 1.09, 15, 0.5, "POS\u00b7loV\u00b7h14\u00b7flow+"},
        {"NEGATIVE", std::nullopt, 23, std::nullopt, "NEG\u00b7loV\u00b7h22\u00b7flow-"},
        {"", nan, 14, nan, "NEG\u00b7loV\u00b7h14\u00b7flow-"},
        {std::nullopt, 3.0, 1, -2.0, "NEG\u00b7hiV\u00b7h00\u00b7flow-"},
        {"POS", 1.1000001, 12, 1e-9, "POS\u00b7hiV\u00b7h12\u00b7flow+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(Playbook::cell_text(Playbook::_code(c.regime, c.vrp, c.hour, c.flow)), c.cell);
    }
}

TEST(PlaybookLoad, FiveHundredUsableRowsAreNeeded) {
    for (const int n : {499, 500}) {
        SCOPED_TRACE(n);
        Book b;
        // Unreadable stamps and NULL prices never count.
        std::vector<Minute> rows;
        rows.push_back({0.0, Value(20000.0), "NEGATIVE", std::nullopt, std::nullopt, "not a time"});
        rows.push_back({0.0, Value(20000.0), "NEGATIVE", std::nullopt, std::nullopt, "2026-13-01T00:00:00"});
        rows.push_back({JUNE_1, Value(), "NEGATIVE"});
        log_minutes(b.dir.s.GEX_STORE, filler(n));
        write(b.dir.s.GEX_STORE, rows);
        const auto r = pos_now(b);
        EXPECT_EQ(b.pb.loaded(), n == 500);
        EXPECT_EQ(r.empty(), n == 499);
        if (n == 500) {
            EXPECT_EQ(r.cell, "POS\u00b7loV\u00b7h12\u00b7flow-");
            EXPECT_FALSE(r.n30);  // no history minute shares the cell
            EXPECT_FALSE(r.n60);
            EXPECT_EQ(b.pb.ep.size(), 500u);
            EXPECT_EQ(b.pb.feat[0], (StateCode{0, 0, 6, 0}));
        }
    }
}

TEST(PlaybookLoad, NoFileAndNoRetryWithinTheHour) {
    Book b;
    EXPECT_TRUE(pos_now(b).empty());
    EXPECT_EQ(b.pb._t, NOW);
    EXPECT_FALSE(std::filesystem::exists(b.dir.s.GEX_STORE));
    write(b.dir.s.GEX_STORE, filler(600));
    b.clock.set(NOW + 3600.0);
    EXPECT_TRUE(pos_now(b).empty());
    b.clock.set(NOW + 3600.5);
    EXPECT_FALSE(pos_now(b).empty());
    // A later failed or short reload keeps the history held.
    std::filesystem::remove(b.dir.s.GEX_STORE);
    b.clock.set(NOW + 8000.0);
    EXPECT_FALSE(pos_now(b).empty());
    EXPECT_EQ(b.pb.ep.size(), 600u);
}

TEST(PlaybookLoad, PriceThatIsNotANumberStopsTheLoad) {
    Book b;
    auto rows = filler(600);
    rows.push_back({JUNE_1, Value(std::string("n/a")), "POSITIVE"});
    write(b.dir.s.GEX_STORE, rows);
    EXPECT_THROW(pos_now(b), std::runtime_error);
    EXPECT_FALSE(b.pb.loaded());
    EXPECT_TRUE(pos_now(b).empty());  // not tried again within the hour
}

TEST(PlaybookLoad, MinutesOutsideTheBandOrStampedAheadAreLeftOut) {
    DataDir dir;
    dir.s.band = *tarsel_instruments::band_of("NQ");
    FakeClock clock(NOW);
    Playbook pb(dir.s, clock);
    auto rows = filler(600);
    rows.push_back({JUNE_1, Value(0.5), "POSITIVE"});
    rows.push_back({JUNE_1 + 60.0, Value(1e9), "POSITIVE"});
    rows.push_back({JUNE_1 + 120.0, Value(HUGE_VAL), "POSITIVE"});
    rows.push_back({NOW + 2 * 86400.0, Value(20000.0), "POSITIVE"});
    write(dir.s.GEX_STORE, rows);
    EXPECT_NO_THROW(pb.compute("POSITIVE", std::nullopt, std::nullopt));
    ASSERT_TRUE(pb.loaded());
    EXPECT_EQ(pb.ep.size(), 600u);
    for (double p : pb.px) EXPECT_TRUE(p >= 20000.0 && p <= 20006.0) << p;
}

TEST(PlaybookLoad, ForwardMoveAcceptance) {
    const struct {
        double gap;  // seconds from the first minute to the second
        bool accepted;
    } cases[] = {{1800.0, true}, {2100.0, true}, {2101.0, false}, {1799.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        Book b;
        std::vector<Minute> rows{{JUNE_1, Value(100.0), "NEGATIVE"}};
        // 1799: the first later minute is the one at 1799 + 60 s, inside the acceptance.
        for (const auto& m : filler(600, JUNE_1 + c.gap)) rows.push_back({m.at, Value(107.5), "NEGATIVE"});
        write(b.dir.s.GEX_STORE, rows);
        b.pb._load();
        ASSERT_TRUE(b.pb.loaded());
        if (c.accepted || c.gap == 1799.0) {
            EXPECT_EQ(b.pb.fwd30[0], 7.5);
        } else {
            EXPECT_TRUE(std::isnan(b.pb.fwd30[0]));
        }
        EXPECT_TRUE(std::isnan(b.pb.fwd30.back()));  // the last half hour has no move
        EXPECT_TRUE(std::isnan(b.pb.fwd60[b.pb.ep.size() - 31]));
        EXPECT_FALSE(std::isnan(b.pb.fwd60[b.pb.ep.size() - 62]));
    }
}

// Matched minutes: positive gamma at 12:00 New York on days 0.. before NOW, each followed by a
// negative-gamma minute `after` seconds later with the price moved by the given amount.
std::vector<Minute> matched(const std::vector<double>& moves, double after = 1800.0) {
    auto rows = filler(500, JUNE_1 - 5 * 86400.0);
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const double g = JUNE_1 + 86400.0 * static_cast<double>(k % 9) + 7.0 * (k / 9);
        rows.push_back({g, Value(100.0), "POSITIVE"});
        rows.push_back({g + after, Value(100.0 + moves[k]), "NEGATIVE"});
    }
    return rows;
}

TEST(PlaybookMatch, HorizonStatistics) {
    const struct {
        std::vector<double> moves;
        double after;
        PlaybookResult want;
    } cases[] = {
        {{-1.0, 0.0, 2.0, 5.0}, 1800.0, {"", 4, 1.0, 1.5, 50.0}},
        {{3.25}, 1800.0, {"", 1, 3.2, 0.0, 100.0}},
        {{0.25}, 1800.0, {"", 1, 0.2, 0.0, 100.0}},
        {{0.75}, 1800.0, {"", 1, 0.8, 0.0, 100.0}},
        {{1, -1, -1, -1, -1, -1, -1, -1}, 1800.0, {"", 8, -1.0, 0.0, 12.0}},
        {{1, 1, 1, -1, -1, -1, -1, -1}, 1800.0, {"", 8, -1.0, 0.0, 38.0}},
        // Only the hour mark finds a minute: the 60-minute keys alone.
        {{-4.0, 6.0}, 3600.0, {"", {}, {}, {}, {}, 2, 1.0, 5.0, 50.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moves.size());
        Book b;
        write(b.dir.s.GEX_STORE, matched(c.moves, c.after));
        auto r = pos_now(b);
        ASSERT_EQ(r.cell, "POS\u00b7loV\u00b7h12\u00b7flow-");
        r.cell = "";
        EXPECT_EQ(r, c.want);
    }
}

TEST(PlaybookMatch, EasternHourWithoutTheZoneDatabase) {
    // 10:00 in Los Angeles in January: 13:00 in New York, 14:00 at UTC minus 4.
    const double jan = JUNE_1 - 150 * 86400.0 + 7200.0;
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        common::set_zone_database_disabled(disabled);
        DataDir d;
        common::set_zone_database_disabled(false);
        EXPECT_EQ(d.s.ET.has_value(), !disabled);
        write(d.s.GEX_STORE, filler(500, jan));
        FakeClock clock(jan + 500 * 60.0);  // loaded with the whole history behind the clock
        Playbook pb(d.s, clock);
        pb._load();
        clock.set(jan);
        pb._t = jan;
        const auto r = pb.compute("NEGATIVE", std::nullopt, std::nullopt);
        EXPECT_EQ(pb.feat[0][2], disabled ? 7 : 6);
        EXPECT_EQ(r.cell, disabled ? "NEG\u00b7loV\u00b7h14\u00b7flow-" : "NEG\u00b7loV\u00b7h12\u00b7flow-");
        // The history's first hour (13:00 New York) or first two hours (14:00 and 15:00 at UTC-4).
        EXPECT_EQ(r.n30, disabled ? 120 : 60);
    }
}

}  // namespace
