// The synthetic market without sockets: determinism, the book as a client rebuilds it, bars,
// the option chain's quotes and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/env.h"
#include "common/json.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"
#include "tools/bridge_sim/market.h"
#include "tools/bridge_sim/pricer.h"

namespace bridge_sim {
namespace {

// This is a whole minute, 28949200 x 60, so the newest closed bar at the start opens at T0 - 60.
constexpr double T0 = 1736952000.0;  // Wednesday 2025-01-15 14:40 UTC (09:40 New York)

// Tests below count on the 120 minutes set here: 120 history bars, and bars_end at index 121 of a
// dump.
SimConfig config(const std::string& market, Profile p = Profile::quiet, std::uint64_t seed = 7) {
    SimConfig c;
    c.market = market;
    c.seed = seed;
    c.profile = p;
    c.history_minutes = 120;
    return c;
}

// Joins the opening text of a new connection with the batch taken after each step, giving one
// string that two runs can be compared by.
std::string run_for(Simulation& sim, int steps) {
    std::string all = sim.primary().connect_full(sim.time());
    for (int i = 0; i < steps; ++i) {
        sim.step();
        all += sim.primary_batch();
    }
    return all;
}

TEST(Market, OneSeedGivesOneStream) {
    // a and b share seed 7 and c takes 8. The third stream shows that the seed matters: a
    // simulation that ignored it would still pass the equality.
    Simulation a(config("NQ"), T0, false), b(config("NQ"), T0, false), c(config("NQ", Profile::quiet, 8), T0, false);
    const std::string sa = run_for(a, 300), sb = run_for(b, 300), sc = run_for(c, 300);
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, sc);
}

// A client's stored book, fed by the broadcast stream exactly as the bridge client applies it
// (keyed by tick index here, so 2350.2 and 23502 x 0.1 are one level).
struct MirrorBook {
    double tick;
    std::map<std::int64_t, double> bids, asks;
    // Sizes are absolute, so a pair replaces what the level held instead of adding to it. A
    // snapshot first empties both sides; without that, levels it no longer lists would linger from
    // before.
    void apply(const common::JsonValue& msg) {
        const auto* snap = common::member(msg, "snap");
        if (snap != nullptr && snap->GetBool()) {
            bids.clear();
            asks.clear();
        }
        for (auto [key, side] : {std::pair{"bids", &bids}, std::pair{"asks", &asks}}) {
            for (const auto& p : common::get_array(msg, key).GetArray()) {
                // Rounding, not truncation, gives the index: a quotient a hair under 23502 must
                // not become 23501, or one price would occupy two levels.
                const std::int64_t idx = std::llround(p[0].GetDouble() / tick);
                if (p[1].GetDouble() <= 0)
                    side->erase(idx);
                else
                    (*side)[idx] = p[1].GetDouble();
            }
        }
    }
};

TEST(Market, IncrementalUpdatesKeepAClientBookExact) {
    for (const std::string market : {"NQ", "GC"}) {
        SCOPED_TRACE(market);
        Simulation sim(config(market, Profile::busy), T0, false);
        MirrorBook mirror{sim.primary().book().tick(), {}, {}};
        std::vector<Level> bids, asks;
        int checked = 0;
        double lo = 1e300, hi = 0;
        for (int i = 0; i < 4000; ++i) {  // 20 s
            sim.step();
            std::istringstream in(sim.primary_batch());
            // The prefix test keeps only depth messages, and they are applied in stream order
            // because an update makes sense only on top of those before it.
            for (std::string line; std::getline(in, line);)
                if (line.rfind("{\"type\":\"dom\"", 0) == 0) mirror.apply(common::parse_json(line));
            // Checks run at i = 0, 97, and so on to 3977, 42 in total. As 97 is prime, they drift
            // against events that come at round step counts instead of meeting them at the same
            // phase.
            if (i % 97 != 0) continue;
            // Between snapshots the mirror must match the model level by level near the touch.
            const Book& book = sim.primary().book();
            const double tick = book.tick();
            ASSERT_LT(book.best_bid(), book.best_ask());
            ASSERT_FALSE(mirror.bids.empty());
            // The maps sort by index, so the best bid is the last key and the best ask the first.
            // A level that should have been erased at the touch shows up here.
            EXPECT_EQ(mirror.bids.rbegin()->first, book.best_bid());
            EXPECT_EQ(mirror.asks.begin()->first, book.best_ask());
            for (std::int64_t d = 0; d < 200; ++d) {
                const std::int64_t b = book.best_bid() - d, a = book.best_ask() + d;
                // A level the mirror lacks reads as 0 through operator[], so it passes only if the
                // model also reports 0 there.
                ASSERT_EQ(mirror.bids[b], book.size_at(b)) << b * tick;
                ASSERT_EQ(mirror.asks[a], book.size_at(a)) << a * tick;
            }
            ++checked;
            lo = std::min(lo, book.mid());
            hi = std::max(hi, book.mid());
        }
        EXPECT_GT(checked, 30);
        // Guards the checks above from passing on a book that stands still. The range is in ticks
        // and covers the mids seen at the checked steps.
        EXPECT_GT((hi - lo) / sim.primary().book().tick(), 4.0) << "the price should move";
    }
}

TEST(Market, SnapshotsHoldTheFullLadderAndIcebergsRefill) {
    Simulation sim(config("NQ", Profile::busy), T0, false);
    std::size_t most_ice = 0;
    std::map<std::int64_t, std::vector<int>> near;  // sizes seen at levels near the touch
    for (int i = 0; i < 12000; ++i) {  // 60 s
        sim.step();
        const Book& b = sim.primary().book();
        // Keeps the peak count, so an iceberg that is gone by the end of the run still counts.
        most_ice = std::max(most_ice, b.icebergs());
        // Samples eight levels from the best bid down every 0.2 s. Keys are price indexes, so when
        // the bid moves a level can skip samples, and neighbouring entries may lie further apart
        // in time.
        if (i % 40 == 0)
            for (std::int64_t d = 0; d < 8; ++d) near[b.best_bid() - d].push_back(b.size_at(b.best_bid() - d));
    }
    std::vector<Level> bids, asks;
    // Works on a copy, so taking the snapshot leaves the simulation's own book as it was.
    Book book = sim.primary().book();
    book.snapshot(bids, asks, false);
    ASSERT_EQ(bids.size(), 1500u);
    ASSERT_EQ(asks.size(), 1500u);
    // The index must fall by exactly one per entry, which together with sizes of at least 1 proves
    // a bid ladder of 1500 levels without holes.
    for (std::size_t i = 0; i < bids.size(); ++i) {
        ASSERT_GE(bids[i].size, 1);
        ASSERT_GE(asks[i].size, 1);
        ASSERT_EQ(bids[i].idx, bids[0].idx - static_cast<std::int64_t>(i));
    }
    EXPECT_GE(most_ice, 1u);
    // Resting size both builds and is eaten: some level near the touch doubled and halved.
    bool lively = false;
    // Looks at three samples in a row: 3, 8, 4 passes, since 8 is at least twice 3, twice 4 is no
    // more than 8, and 8 reaches the floor of 6. The floor keeps flickers such as 1, 2, 1 from
    // counting. Levels with fewer than three samples are skipped.
    for (const auto& [idx, sizes] : near) {
        for (std::size_t k = 1; k + 1 < sizes.size(); ++k)
            if (sizes[k] >= 2 * sizes[k - 1] && sizes[k + 1] * 2 <= sizes[k] && sizes[k] >= 6) lively = true;
    }
    EXPECT_TRUE(lively);
}

// The book has the shape of a futures book: deep near the inside and thinning away from it,
// heavier at round prices, with thin zones and a few walls that are pulled and come back.
TEST(Market, TheBookHasStructure) {
    Simulation sim(config("NQ", Profile::busy), T0, false);
    std::map<std::int64_t, std::vector<int>> at_walls;
    for (int i = 0; i < 40000; ++i) {  // 200 s
        sim.step();
        if (i % 200 == 0) {
            const Book& b = sim.primary().book();
            // One sample a second, 200 steps of 5 ms. A pulled wall leaves a low reading only if
            // wall_prices still lists it at that moment.
            for (std::int64_t idx : b.wall_prices()) at_walls[idx].push_back(b.size_at(idx));
        }
    }
    std::vector<Level> bids, asks;
    Book book = sim.primary().book();
    book.snapshot(bids, asks, false);
    // Averages both sides over positions from (included) to to (excluded), counted from the inside
    // of the book.
    auto mean = [&](std::size_t from, std::size_t to) {
        double s = 0;
        for (std::size_t i = from; i < to; ++i) s += bids[i].size + asks[i].size;
        return s / (2.0 * static_cast<double>(to - from));
    };
    EXPECT_LT(mean(900, 1500), 0.4 * mean(10, 200)) << "depth thins with distance";

    // Round hundreds against the levels beside them.
    double round = 0, plain = 0;
    int nr = 0, np = 0;
    for (std::size_t i = 0; i < 600; ++i) {
        const Level& l = bids[i];
        // With a tick of 0.25, 400 indexes are 100 points: 30500 is index 122000, a multiple of
        // 400. Other multiples of 20, the 5-point prices, go into neither sum, so they cannot lift
        // the plain average.
        if (l.idx % 400 == 0) round += l.size, ++nr;
        else if (l.idx % 20 != 0) plain += l.size, ++np;
    }
    // 600 adjacent levels must contain at least one multiple of 400, so this fails only if the
    // ladder has holes or the loop is changed. It also protects the division below.
    ASSERT_GT(nr, 0);
    EXPECT_GT(round / nr, 2.0 * plain / np);

    // Thin zones: some 12-point stretch near the inside rests under half of the one beside it.
    bool thin = false;
    // 48 levels of 0.25 make the 12 points. z runs from 0 to 480, giving 11 neighbouring pairs,
    // and the highest position read is 575. Either stretch of a pair may be the thin one.
    for (std::size_t z = 0; z + 96 < 600; z += 48) {
        double a = 0, b = 0;
        for (std::size_t i = z; i < z + 48; ++i) a += bids[i].size, b += bids[i + 48].size;
        thin = thin || a < 0.5 * b || b < 0.5 * a;
    }
    EXPECT_TRUE(thin);

    // A wall stands far above the profile, and some wall was pulled and refilled.
    std::vector<int> all;
    for (std::size_t i = 0; i < 600; ++i) all.push_back(bids[i].size), all.push_back(asks[i].size);
    // A partial sort is enough to place the median. It reorders the vector, which does no harm
    // because the maximum below does not depend on order.
    std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
    const int median = all[all.size() / 2];
    EXPECT_GE(*std::max_element(all.begin(), all.end()), 8 * median);
    bool cycled = false;
    // A wall cycles when a reading under a quarter of its top is followed by one of at least half.
    // With 400, 90, 210 the top is 400: 90 x 4 = 360 marks it low, then 210 reaches 200.
    for (const auto& [idx, sizes] : at_walls) {
        const int top = *std::max_element(sizes.begin(), sizes.end());
        bool low = false;
        for (int v : sizes) {
            if (low && v >= top / 2) cycled = true;
            if (v * 4 < top) low = true;
        }
    }
    EXPECT_TRUE(cycled);
}

TEST(Market, ProfilesSetTheMessageRate) {
    // Messages per second of market time, the opening left out.
    auto rate = [](Profile p) {
        Simulation sim(config("NQ", p), T0, false);
        std::size_t lines = 0;
        while (sim.time() < T0 + 4.0) {
            sim.step();
            // begin and end come from two calls, so primary_batch must return a reference to one
            // stored string; iterators into two temporaries could not be paired.
            lines += static_cast<std::size_t>(std::count(sim.primary_batch().begin(), sim.primary_batch().end(), '\n'));
        }
        return static_cast<double>(lines) / 4.0;
    };
    const double quiet = rate(Profile::quiet), busy = rate(Profile::busy);
    // The bounds are loose but do not overlap: busy has to send more than four times the quiet
    // maximum.
    EXPECT_GT(quiet, 50.0);
    EXPECT_LT(quiet, 500.0);
    EXPECT_GT(busy, 2000.0);
}

TEST(Market, BarHistoryMeetsTheLivePriceAndRollsEachMinute) {
    Simulation sim(config("ES"), T0, false);
    MarketModel& m = sim.primary();
    ASSERT_EQ(m.history().size(), 120u);
    EXPECT_EQ(m.history().back().t, std::floor(T0 / 60.0) * 60.0 - 60.0);
    // The last closed bar must end at the live price, or a chart would show a jump where history
    // meets the stream.
    EXPECT_NEAR(m.history().back().c, m.last_price(), 1e-9);
    for (std::size_t i = 1; i < m.history().size(); ++i)
        EXPECT_EQ(m.history()[i].t - m.history()[i - 1].t, 60.0);  // no pause inside these hours
    // Copied before stepping, because the forming bar is replaced when the minute ends. Running to
    // 61 s past its open carries the clock safely over the roll.
    const double minute = m.forming().t;
    while (sim.time() < minute + 61.0) sim.step();
    // The count stays at 120 although a bar was added, so the oldest one has been dropped.
    EXPECT_EQ(m.history().size(), 120u);
    EXPECT_EQ(m.history().back().t, minute);
    EXPECT_EQ(m.history().back().bv + m.history().back().sv, m.history().back().v);
    EXPECT_GT(m.history().back().v, 0);
}

TEST(Market, HistorySkipsTheDailyPause) {
    // 18:05 New York: the bars before it end at 16:59 the same afternoon.
    const double t = 1736982300.0;  // 2025-01-15 23:05 UTC
    SimConfig c = config("NQ");
    // Ten bars straddle the pause: 16:55 to 16:59 fill h[0] to h[4], and 18:00 to 18:04 fill h[5]
    // to h[9].
    c.history_minutes = 10;
    Simulation sim(c, t, false);
    const auto& h = sim.primary().history();
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h[5].t - h[4].t, 3600.0 + 60.0);  // 16:59 then 18:00
}

TEST(Options, ExpiriesIncludeTheSameDayWhereListed) {
    const std::int64_t wed = common::days_from_civil({2025, 1, 15});
    auto iso = [](const std::vector<std::int64_t>& v) {
        std::vector<std::string> s;
        for (auto d : v) s.push_back(common::iso_date(common::civil_from_days(d)));
        return s;
    };
    // Daily expiries run from Wednesday the 15th to Monday the 20th without the weekend, then come
    // the Fridays 24 and 31 January and 21 February, the third Friday of its month. The 17th is
    // both a daily and a Friday expiry, yet appears once.
    EXPECT_EQ(iso(OptionChain::expiries(wed, true)),
              (std::vector<std::string>{"2025-01-15", "2025-01-16", "2025-01-17", "2025-01-20",
                                        "2025-01-24", "2025-01-31", "2025-02-21"}));
    // Without dailies the Wednesday itself is no expiry, and the list starts at that week's
    // Friday.
    EXPECT_EQ(iso(OptionChain::expiries(wed, false)),
              (std::vector<std::string>{"2025-01-17", "2025-01-24", "2025-01-31", "2025-02-21"}));
}

TEST(Options, PricerRoundTripsAndHoldsParity) {
    // Put-call parity for the discounted-strike form the desks solve with.
    for (const double k : {90.0, 100.0, 125.0}) {
        // Spot 101 against strikes 90, 100 and 125 puts calls and puts both in and out of the
        // money.
        const double T = 30.0 / 365.0, s = 101.0, v = 0.25;
        const double c = bs_price(s, k, T, v, true), p = bs_price(s, k, T, v, false);
        EXPECT_NEAR(c - p, s - k * std::exp(-RATE * T), 1e-9);
        EXPECT_NEAR(implied_vol(c, s, k, T, true), v, 1e-7);
        EXPECT_NEAR(implied_vol(p, s, k, T, false), v, 1e-7);
    }
    // Spot 100 over strike 90 is worth about 10, so no volatility can give 0.5. NaN is the answer
    // that callers test for with isfinite.
    EXPECT_TRUE(std::isnan(implied_vol(0.5, 100.0, 90.0, 0.1, true)));  // below intrinsic
}

TEST(Options, EveryQuoteSolvesToTheSmile) {
    for (const std::string market : {"NQ", "ES", "GC"}) {
        SCOPED_TRACE(market);
        Simulation sim(config(market), T0, false);
        const OptionChain& ch = sim.primary().chain();
        const double tick = ch.params().tick;
        // The date is the New York one at T0, not the machine's today, so days to expiry agree
        // with the simulated clock.
        const std::int64_t today = [] {
            const std::string s = common::local_stamp(T0);
            return common::days_from_civil({std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)),
                                            std::stoi(s.substr(8, 2))});
        }();
        ASSERT_GT(ch.contracts().size(), 200u);
        int solved = 0, close = 0;
        for (const Contract& c : ch.contracts()) {
            ASSERT_TRUE(c.quoted);
            ASSERT_GT(c.ask, c.bid);
            if (c.bid <= 0) continue;
            const int dte = static_cast<int>(c.exp_days - today);
            const double T = year_fraction(dte);
            const double mid = 0.5 * (c.bid + c.ask);
            // Solves with the underlying price stored in the contract, the one its quote was made
            // from; a newer spot would shift the result.
            const double iv = implied_vol(mid, c.u, c.k, T, c.call);
            ASSERT_TRUE(std::isfinite(iv)) << c.exp << " " << c.k << (c.call ? "C" : "P") << " mid " << mid;
            EXPECT_GT(iv, 0.03);
            EXPECT_LT(iv, 1.5);
            ++solved;
            const double disc_k = c.k * std::exp(-RATE * T);
            // Time value is what the mid holds beyond intrinsic value, taken against the
            // discounted strike as the pricer does.
            const double time_value = mid - std::max(0.0, c.call ? c.u - disc_k : disc_k - c.u);
            // The model's volatility is compared only where rounding to the tick hardly matters:
            // half a tick is at most 1.25% of 40 ticks of time value. The strike must also lie
            // within about 3% of the underlying, roughly 29647 to 31480 for 30550.
            if (time_value >= 40 * tick && std::abs(std::log(c.k / c.u)) < 0.03) {
                EXPECT_NEAR(iv, ch.model_vol(c.k, T, dte, c.u), 0.02) << c.exp << " " << c.k;
                ++close;
            }
        }
        // These counts keep the test from passing when the skips above leave nothing to compare.
        EXPECT_GT(solved, 100);
        EXPECT_GT(close, 20);
    }
}

TEST(CommandLine, DefaultsFollowTheMarketAndTheEnvironment) {
    const common::MapEnv none;
    Options o = parse_options({}, none);
    EXPECT_EQ(o.server.sim.market, "NQ");
    EXPECT_EQ(o.server.port, 8770);
    ASSERT_EQ(o.server.ports2.size(), 3u);
    EXPECT_EQ(o.server.ports2[0].port, 8780);
    EXPECT_TRUE(o.server.ports2[0].full);
    EXPECT_FALSE(o.server.ports2[1].full);

    // The market code is trimmed and upper-cased, and a GC simulation gets no secondary ports by
    // default.
    o = parse_options({}, common::MapEnv{{"TARSEL_INSTRUMENT", " gc "}, {"QW_PORT", "9001"}});
    EXPECT_EQ(o.server.sim.market, "GC");
    EXPECT_EQ(o.server.port, 9001);
    EXPECT_TRUE(o.server.ports2.empty());

    // A market no program knows is NQ for every program, the stand-in included.
    for (const char* code : {"CL", "", "  "}) {
        SCOPED_TRACE(code);
        o = parse_options({}, common::MapEnv{{"TARSEL_INSTRUMENT", code}});
        EXPECT_EQ(o.server.sim.market, "NQ");
        EXPECT_EQ(o.server.port, 8770);
        EXPECT_EQ(o.server.ports2.size(), 3u);
    }

    // Both spellings, --name value and --name=value, are accepted, and the option beats QW_PORT.
    // Port 0 is valid here, though QW_PORT refuses it.
    o = parse_options({"--market", "ES", "--port=0", "--profile", "busy", "--fault", "close:2.5"},
                      common::MapEnv{{"QW_PORT", "9001"}});
    EXPECT_EQ(o.server.port, 0);
    EXPECT_EQ(o.server.sim.profile, Profile::busy);
    ASSERT_EQ(o.server.faults.size(), 1u);
    EXPECT_EQ(o.server.faults[0].kind, FaultKind::close);
    EXPECT_EQ(o.server.faults[0].seconds, 2.5);

    // The option replaces GEX_PORTS2 instead of adding to it, and the gap between the two commas
    // is skipped.
    o = parse_options({"--ports2", "8771,,8772"}, common::MapEnv{{"GEX_PORTS2", "1,2"}});
    ASSERT_EQ(o.server.ports2.size(), 2u);
    EXPECT_EQ(o.server.ports2[1].port, 8772);
    EXPECT_TRUE(parse_options({}, common::MapEnv{{"GEX_PORTS2", ""}}).server.ports2.empty());

    o = parse_options({"--dump", "f.ndjson", "3"}, none);
    EXPECT_EQ(o.dump_file, "f.ndjson");
    EXPECT_EQ(o.dump_seconds, 3.0);
}

TEST(CommandLine, BadInputIsRefusedWithItsValue) {
    const common::MapEnv none;
    // The entries cover unknown names, values out of range and missing parts, such as close
    // without seconds. The --ports2 value is refused for its pairing with ES: the default NQ
    // market accepts such a list.
    const std::vector<std::vector<std::string>> bad = {
        {"--market", "CL"}, {"--port", "70000"}, {"--port", "x"}, {"--profile", "loud"},
        {"--fault", "close"}, {"--fault", "melt:1"}, {"--fault", "broken:0"}, {"--speed", "-1"},
        {"--dump", "f"}, {"--market", "ES", "--ports2", "8771"}, {"--bogus"}};
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        // An option is no setting: its refusal keeps the usage hint.
        try {
            // SettingError is itself an invalid_argument, as the QW_PORT checks below show, so its
            // handler has to come first or it would not be reached.
            parse_options(args, none);
            ADD_FAILURE() << "accepted";
        } catch (const SettingError& e) {
            ADD_FAILURE() << "taken for a setting: " << e.what();
        } catch (const std::invalid_argument&) {
        }
    }
    // A setting of the environment ends the start as every program's does, named.
    for (const auto& [var, value] : std::vector<std::pair<std::string, std::string>>{
             {"QW_PORT", "port"}, {"QW_PORT", "0"}, {"GEX_PORTS2", "abc,8771"}, {"GEX_PORTS2", "70000"}}) {
        SCOPED_TRACE(var + "=" + value);
        try {
            parse_options({}, common::MapEnv{{var, value}});
            ADD_FAILURE() << "accepted";
        } catch (const SettingError& e) {
            // The message must contain the variable's name, so that the user can tell which
            // setting to correct.
            EXPECT_NE(std::string(e.what()).find(var), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(parse_options({}, common::MapEnv{{"QW_PORT", "port"}}), std::invalid_argument);
    // QW_PORT follows the registry's rule; a dump is at most a day long.
    EXPECT_EQ(parse_options({}, common::MapEnv{{"QW_PORT", " +8771 "}}).server.port, 8771);
    for (const char* port : {"0", "65536", "-1", "++1"}) {
        SCOPED_TRACE(port);
        EXPECT_THROW(parse_options({}, common::MapEnv{{"QW_PORT", port}}), std::invalid_argument);
    }
    // The day is inclusive: 86400 = 24 x 60 x 60 passes and 86401 does not.
    EXPECT_EQ(parse_options({"--dump", "f", "86400"}, none).dump_seconds, 86400.0);
    EXPECT_THROW(parse_options({"--dump", "f", "86401"}, none), std::invalid_argument);
    EXPECT_THROW(parse_options({"--dump", "f", "1e300"}, none), std::invalid_argument);
}

TEST(Dump, WritesTheOpeningAndTheLiveStream) {
    testing_support::TempDir dir;
    SimConfig c = config("GC");
    // Passing T0 as the start makes the dump independent of the system clock. The return value is
    // the number of lines written.
    const std::size_t n = dump(c, dir / "gc.ndjson", 3.0, T0);
    std::istringstream in(testing_support::read_text(dir / "gc.ndjson"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), n);
    EXPECT_EQ(lines[0].rfind("{\"type\":\"bar\"", 0), 0u);
    EXPECT_EQ(lines[121], "{\"type\":\"bars_end\"}");  // 120 history bars, then the forming one
    // The last line's time must begin with T0's leading digits, which cover T0 up to 100 s later,
    // ample for a 3 s dump.
    EXPECT_NE(lines.back().find("\"t\":17369520"), std::string::npos);
    // dump does not create a missing folder; it throws, so a caller cannot mistake the failure for
    // an empty result.
    EXPECT_THROW(dump(c, dir.path() / "missing" / "x.ndjson", 1.0, T0), std::runtime_error);
}

}  // namespace
}  // namespace bridge_sim
