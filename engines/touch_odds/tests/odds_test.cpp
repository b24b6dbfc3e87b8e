// The odds lookup on the scorecard's golden file and on hand-made cells, and the file cache.
#include <sys/stat.h>

#include <functional>

#include "support.h"

namespace {

using namespace to_test;
using touch_odds::LevelOdds;
using touch_odds::OddsCache;
using testing_support::FakeClock;
using testing_support::read_text;
using testing_support::write_text;
using Regime = std::optional<std::string>;
using Ci = std::array<double, 2>;

// The arguments fill LevelOdds by position, so their order must stay that of its members. The
// three defaults stand for a cell without a recent-weighted reading, where shrunk, ci90 and
// no_read are all none.
LevelOdds odds(std::optional<double> pct, std::int64_t n, std::string cell, std::optional<bool> grey,
               std::optional<double> shrunk = std::nullopt, std::optional<Ci> ci = std::nullopt,
               std::optional<bool> no_read = std::nullopt) {
    return {pct, n, std::move(cell), grey, shrunk, ci, no_read};
}

TEST(LevelOddsGolden, ScorecardFileAsWritten) {
    DataDir d;
    // Written before the first lookup, since the cache reads the file only on demand and the clock
    // here never moves on to allow a second read.
    write_text(d.s.STATS_JSON, read_text(golden("level_stats_nq.json")));
    const FakeClock clock(JUNE_1);
    OddsCache cache(d.s, clock);
    // The regime cells hold 2 and 3 decided touches: all-history odds, grey below 15.
    EXPECT_EQ(cache.odds_for("call_wall", "POSITIVE"), odds(50.0, 4, "ALL", true, 50.0, Ci{32.8, 67.2}, true));
    EXPECT_EQ(cache.odds_for("flip", Regime{}), odds(20.0, 5, "ALL", true, 21.7, Ci{9.4, 36.9}, false));
    // A pct of 0.0 is a real reading and must come back as a value, not as none.
    EXPECT_EQ(cache.odds_for("put_wall", "negative"), odds(0.0, 3, "ALL", true, 45.5, Ci{28.6, 62.8}, true));
    EXPECT_FALSE(cache.odds_for("hvl", "POSITIVE"));  // every touch timed out or none were made
    EXPECT_FALSE(cache.odds_for("since", "POSITIVE"));
    EXPECT_FALSE(cache.odds_for("gamma_com", ""));
}

// One level entry, "call_wall", with a POSITIVE cell of 9 + 6 and a NEGATIVE one of 7 + 7.
const char* const CELLS = R"({"call_wall": {
  "reject": 22, "brk": 18, "reject_pct": 55.0, "shrunk_pct": 53.2, "ci90": [41.0, 65.4], "no_read": true,
  "by_regime": {
    "POSITIVE": {"n": 20, "reject": 9, "brk": 6, "reject_pct": 60.0, "shrunk_pct": 58.1, "ci90": [44.9, 70.3], "no_read": false},
    "NEGATIVE": {"n": 16, "reject": 7, "brk": 7, "reject_pct": 50.0, "shrunk_pct": 49.0, "ci90": [30.0, 68.0], "no_read": true}}},
 "put_wall": {"reject": 2, "brk": 1, "reject_pct": 66.7, "by_regime": {}},
 "flip": {"reject": 0, "brk": 0, "timeout": 7, "reject_pct": 12.0},
 "hvl": {"reject": 16, "brk": null, "reject_pct": 100.0, "shrunk_pct": 91.0}})";

TEST(LevelOddsCells, RegimeCellOrAllHistory) {
    DataDir d;
    write_text(d.s.STATS_JSON, CELLS);
    const FakeClock clock(JUNE_1);
    OddsCache cache(d.s, clock);
    // 9 + 6 = 15 just meets MIN_CELL_N, so the regime cell is served. n is this sum, not the
    // stored "n" of 20, and grey stays none because it belongs to "ALL" alone.
    const auto pos = odds(60.0, 15, "POS", std::nullopt, 58.1, Ci{44.9, 70.3}, false);
    const auto all = odds(55.0, 40, "ALL", false, 53.2, Ci{41.0, 65.4}, true);
    const struct {
        // The first three letters decide, in any case: "PoS-gamma" picks the POSITIVE cell, while
        // "po" is too short and gets all history.
        Regime regime;
        LevelOdds want;
    } cases[] = {
        {"POSITIVE", pos}, {"positive", pos}, {"PoS-gamma", pos},
        {"NEGATIVE", all},  // 14 decided: the level's own cell, not grey at 40
        {"neg", all},       {Regime{}, all},  {"", all}, {"FLAT", all}, {"po", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regime.value_or("<none>"));
        EXPECT_EQ(cache.odds_for("call_wall", c.regime), c.want);
    }
    // Thin, unrecent and timed-out levels; a null break count reads as 0.
    EXPECT_EQ(cache.odds_for("put_wall", "POSITIVE"), odds(66.7, 3, "ALL", true));
    // With 0 + 0 decided touches there are no odds, even though the entry stores a reject_pct of
    // 12.0; its 7 timeouts don't count.
    EXPECT_FALSE(cache.odds_for("flip", "POSITIVE"));
    // 16 + 0 reaches 15, so not grey. shrunk is there without ci90 or no_read: the interval stays
    // none, but no_read becomes false because it is set whenever shrunk is.
    EXPECT_EQ(cache.odds_for("hvl", Regime{}), odds(100.0, 16, "ALL", false, 91.0, std::nullopt, false));
}

// Stray values in the file read as missing rather than failing every lookup.
TEST(LevelOddsCells, WrongTypesNeverThrow) {
    // A wrong type costs only its own field. The count "9" reads as 0, leaving 0 + 20 = 20,
    // whereas true and [1] leave 0 + 0 and so no odds. A reject_pct of "75" gives no pct but keeps
    // n at 4. no_read goes by truthiness: 1 is true, "" is false. Counts of 1e300 end in a bounded
    // n instead of overflowing.
    const struct {
        const char* doc;
        std::optional<LevelOdds> want;
    } cases[] = {
        {R"([1, 2])", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"call_wall": 7})", std::nullopt},
        {R"({"call_wall": {"reject": "9", "brk": 20, "reject_pct": 0.0}})", odds(0.0, 20, "ALL", false)},
        {R"({"call_wall": {"reject": true, "brk": [1], "reject_pct": 10.0}})", std::nullopt},
        {R"({"call_wall": {"reject": 3, "brk": 1, "reject_pct": "75", "shrunk_pct": "70"}})",
         odds(std::nullopt, 4, "ALL", true)},
        {R"({"call_wall": {"reject": 3, "brk": 1, "reject_pct": 75.0, "shrunk_pct": 70.0, "ci90": [60.0, "x"], "no_read": 1}})",
         odds(75.0, 4, "ALL", true, 70.0, std::nullopt, true)},
        {R"({"call_wall": {"reject": 3, "brk": 1, "reject_pct": 75.0, "shrunk_pct": 70.0, "ci90": [60.0, 70.0, 80.0], "no_read": ""}})",
         odds(75.0, 4, "ALL", true, 70.0, std::nullopt, false)},
        {R"({"call_wall": {"reject": 3, "brk": 1, "reject_pct": 75.0, "by_regime": "POSITIVE"}})",
         odds(75.0, 4, "ALL", true)},
        {R"({"call_wall": {"reject": 3, "brk": 1, "reject_pct": 75.0, "by_regime": {"POSITIVE": [9, 6]}}})",
         odds(75.0, 4, "ALL", true)},
        {R"({"call_wall": {"reject": 3, "brk": 1, "by_regime": {"POSITIVE": {"reject": 1e300, "brk": 1e300}}}})",
         odds(std::nullopt, 9000000000000000, "POS", std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        // Each case needs its own cache: at a standing clock, a shared one would keep serving the
        // first document.
        DataDir d;
        write_text(d.s.STATS_JSON, c.doc);
        const FakeClock clock(JUNE_1);
        OddsCache cache(d.s, clock);
        EXPECT_EQ(cache.odds_for("call_wall", "POSITIVE"), c.want);
        // Holds for the array and the bare string too, so a lookup can always search for members.
        EXPECT_TRUE(cache._stats().IsObject());
    }
}

TEST(LevelOddsCache, ReadAtMostEveryFiveMinutes) {
    DataDir d;
    const char* const one = R"({"flip": {"reject": 1, "brk": 0, "reject_pct": 100.0}})";
    const char* const two = R"({"flip": {"reject": 1, "brk": 1, "reject_pct": 50.0}})";
    write_text(d.s.STATS_JSON, one);
    FakeClock clock(JUNE_1);
    OddsCache cache(d.s, clock);
    EXPECT_EQ(cache.odds_for("flip", Regime{})->n, 1);
    EXPECT_EQ(cache.STATS.t, JUNE_1);
    // Replaced at once, so n tells which document is served: 1 for the old, 2 for the new.
    write_text(d.s.STATS_JSON, two);
    clock.set(JUNE_1 + 200.0);
    EXPECT_EQ(cache.odds_for("flip", Regime{})->n, 1);
    clock.set(JUNE_1 + 300.0);
    EXPECT_EQ(cache.odds_for("flip", Regime{})->n, 1);  // strictly more than 300 s
    clock.set(JUNE_1 + 301.0);
    EXPECT_EQ(cache.odds_for("flip", Regime{})->n, 2);
    // Only a read moves the stamp. Had the lookups at 200 and 300 s moved it, the one at 301 s
    // would still have found n = 1.
    EXPECT_EQ(cache.STATS.t, JUNE_1 + 301.0);
}

TEST(LevelOddsCache, MissingOrBrokenFileWaitsAFullInterval) {
    DataDir d;
    FakeClock clock(JUNE_1);
    OddsCache cache(d.s, clock);
    // The failed attempt is stamped as well, which is why the good file written next goes unseen
    // until more than 300 s have passed.
    EXPECT_FALSE(cache.odds_for("flip", Regime{}));
    write_text(d.s.STATS_JSON, R"({"flip": {"reject": 1, "brk": 0, "reject_pct": 100.0}})");
    for (double dt : {10.0, 299.0, 300.0}) {
        clock.set(JUNE_1 + dt);
        EXPECT_FALSE(cache.odds_for("flip", Regime{})) << dt;
    }
    clock.set(JUNE_1 + 300.5);
    EXPECT_TRUE(cache.odds_for("flip", Regime{}));
    write_text(d.s.STATS_JSON, R"({"flip": {"reject": 1,)");
    // 399.5 s after the read at 300.5, so the cut-off document is picked up.
    clock.set(JUNE_1 + 700.0);
    // A failed re-read drops the odds held before; unlike the playbook's history, they aren't
    // kept.
    EXPECT_FALSE(cache.odds_for("flip", Regime{}));
    EXPECT_TRUE(cache._stats().IsObject());
    EXPECT_EQ(cache._stats().MemberCount(), 0u);
}

// A file that is there but cannot be used says so in the rows' words; a missing one says nothing.
TEST(LevelOddsCache, AnUnusableFileIsToldAndAMissingOneIsNot) {
    // Runs one lookup on a fresh directory in which make has prepared the path. The lookup is
    // needed because refused is only filled by a read attempt, and the string is returned by
    // value, as the cache ends with the call.
    const auto refused = [](const std::function<void(const std::filesystem::path&)>& make) {
        DataDir d;
        make(d.s.STATS_JSON);
        const FakeClock clock(JUNE_1);
        OddsCache cache(d.s, clock);
        (void)cache.odds_for("flip", Regime{});
        return cache.STATS.refused;
    };
    EXPECT_EQ(refused([](const auto&) {}), "");
    EXPECT_EQ(refused([](const auto& p) { write_text(p, R"({"flip": {"reject": 1, "brk": 0}})"); }), "");
    EXPECT_EQ(refused([](const auto& p) { std::filesystem::create_directory(p); }),
              "unreadable: level_stats.json (not a regular file)");
    // Opening a FIFO for reading normally blocks until a writer comes, so the file type has to be
    // settled first or this lookup would hang.
    EXPECT_EQ(refused([](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }),
              "unreadable: level_stats.json (not a regular file)");
    EXPECT_EQ(refused([](const auto& p) { write_text(p, "[1, 2]"); }), "unreadable: level_stats.json (not an object)");
    // Only the start is pinned, as the reason in parentheses is the parser's wording.
    const std::string bad = refused([](const auto& p) { write_text(p, "not json"); });
    EXPECT_TRUE(bad.starts_with("unreadable: level_stats.json (")) << bad;
    // The message names the file alone, never its directory path.
    EXPECT_EQ(bad.find('/'), std::string::npos) << bad;
}

}  // namespace
