// The slow loop: stage order, cadences, failure texts and the macro step.
#include <gtest/gtest.h>

#include <atomic>

#include "desk1/tests/worker_fixture.h"
#include "net/tarsel_net.h"
#include "testing/loopback_http_server.h"

namespace {

using worker_testing::make_table;
using worker_testing::Rig;

struct Tone : macro_mood::Mood {
    std::vector<std::optional<double>> calls;
    macro_mood::Tone tone(std::optional<double> nq_chg) override {
        calls.push_back(nq_chg);
        macro_mood::Tone t;
        t.risk_tone = 0.5;
        return t;
    }
};

// A rig for driving slow_pass by hand: a proxy chain is ready for the gamma stage, and macro loads
// are counted. The loader reads `tone` when it is called, so a test may set it after construction;
// while it is null, each load throws MacroError.
struct SlowRig : Rig {
    explicit SlowRig(const char* mode = "off", const char* source = "quantower")
        : Rig(settings(mode, source), true, "NQ") {
        proxy_chain = {{500.0, make_table(500.0, 10, 0.01, 0.05, [](int i, bool c) { return c && i == 2 ? 900.0 : 100.0; })}};
        seams.macro = [this] {
            ++macro_loads;
            if (!tone) throw macro_mood::MacroError("macro_mood: none");
            return std::shared_ptr<macro_mood::Mood>(tone);
        };
    }
    // Static because it runs in the base class initializer, before any member of SlowRig exists.
    static gex_glowmap::Settings settings(const char* mode, const char* source) {
        auto s = base_settings(source);
        s.GEX_CHAIN_MODE = mode;
        return s;
    }
    // Replaces the bridge's bars under the client's lock. Opens climb by one per row, so the macro
    // change reveals which bar it was measured from; closes stay at 100.
    void bars(std::size_t n) {
        std::lock_guard<std::mutex> g(client->_lock);
        client->_state.bars.clear();
        for (std::size_t i = 0; i < n; ++i) client->_state.bars.push_back({100.0 + i, 101, 99, 100, 1, 0, 0, 0});
    }
    // One pass a second for `seconds` seconds; the number of gamma frames and gamma failures.
    int run(int seconds) {
        // A fresh state makes the first pass find every stage due. The loop is inclusive: run(60)
        // makes 61 passes, at seconds 0 through 60.
        gex_glowmap::WorkerCore::SlowState st;
        for (int i = 0; i <= seconds; ++i) {
            core().slow_pass(st);
            clock.advance(1.0);
        }
        // A gamma pass leaves either a frame or a failure status, so the sum counts passes
        // whatever their outcome. Both lists build up over the rig's life, so the result also
        // includes what came before this call.
        int n = static_cast<int>(out.frames.size());
        for (const auto& s : out.statuses) n += s.rfind("gamma fetch failed: ", 0) == 0;
        return n;
    }
    std::shared_ptr<Tone> tone;
    int macro_loads = 0;
};

TEST(SlowLoop, FirstPassRunsEveryStageInOrder) {
    SlowRig rig;
    rig.tone = std::make_shared<Tone>();
    rig.feed(R"({"type":"quote","price":420.0})");
    rig.bars(10);
    gex_glowmap::WorkerCore::SlowState st;
    rig.core().slow_pass(st);
    EXPECT_EQ(rig.out.log, (std::vector<std::string>{"gamma", "candles", "refs"}));
    ASSERT_EQ(rig.tone->calls.size(), 1u);
    EXPECT_DOUBLE_EQ(*rig.tone->calls[0], 320.0);  // 420 against the oldest open, 100
    ASSERT_TRUE(rig.core().macro());
    EXPECT_EQ(rig.core().macro()->risk_tone, 0.5);
    EXPECT_EQ(rig.out.bars.at(0).cols, 7);
    // Ten bars are below the 120 the bridge references need, yet the refs stage still delivers its
    // result, an empty set.
    EXPECT_TRUE(rig.out.refs.at(0).empty());
}

TEST(SlowLoop, GammaRetriesEveryPassUntilAGridThenKeepsItsCadence) {
    SlowRig rig;
    rig.feed(R"({"type":"quote","price":20000.0})");
    // With no proxy chain the gamma stage has nothing to build a grid from, and fails on each
    // pass.
    rig.proxy_chain.reset();
    EXPECT_EQ(rig.run(2), 3);  // three passes, three failures
    EXPECT_EQ(rig.out.statuses.at(0), "gamma fetch failed: CBOE unreachable");
    rig.proxy_chain = {{500.0, make_table(500.0, 10, 0.01, 0.05, [](int, bool) { return 100.0; })}};
    gex_glowmap::WorkerCore::SlowState st;
    rig.core().slow_pass(st);
    ASSERT_EQ(rig.out.frames.size(), 1u);
    rig.proxy_chain.reset();  // a grid exists: one failure, then 60 s of rest
    rig.out.statuses.clear();
    // The grid came at second 0, so gamma is next due at second 60, fails there, and then waits
    // until 120. The 70 passes therefore hold exactly one failure.
    for (int i = 0; i < 70; ++i) {
        rig.clock.advance(1.0);
        rig.core().slow_pass(st);
    }
    EXPECT_EQ(std::count_if(rig.out.statuses.begin(), rig.out.statuses.end(),
                            [](const std::string& s) { return s.rfind("gamma", 0) == 0; }),
              1);
}

TEST(SlowLoop, GammaCadenceByChainMode) {
    struct Case {
        const char* mode;
        bool live_chain;
        int passes;  // gamma passes over 61 one-second loop passes
    };
    // Over seconds 0 to 60, a pass each minute gives 2 (at 0 and 60) and one every five seconds
    // gives 60 / 5 + 1 = 13. Shadow mode is fast only while a live chain is there, active mode
    // even without one, and off stays slow even with one.
    const Case cases[] = {{"off", true, 2}, {"active", false, 13}, {"shadow", true, 13}, {"shadow", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.live_chain ? " live" : ""));
        SlowRig rig(c.mode);
        rig.feed(R"({"type":"quote","price":20000.0})");
        if (c.live_chain)
            rig.feed(worker_testing::opt_lines(20000.0, 12, 0.0025, 0.7, [](int, bool) { return 100.0; }));
        EXPECT_EQ(rig.run(60), c.passes);
    }
}

TEST(SlowLoop, ReplaySourceRunsNoGammaAndReportsStageFailures) {
    SlowRig rig("off", "internal");
    // Candles and refs both read this table under the replay source, so a single failure shows up
    // as two statuses, each with its own prefix. The first does not stop the second stage.
    rig.seams.read_table = [](const std::filesystem::path&) -> tarsel_parquet::Table {
        throw tarsel_parquet::ParquetError("not a Parquet file");
    };
    gex_glowmap::WorkerCore::SlowState st;
    rig.core().slow_pass(st);
    EXPECT_EQ(rig.out.log, (std::vector<std::string>{"status:candle fetch failed: not a Parquet file",
                                                     "status:refs fetch failed: not a Parquet file"}));
    EXPECT_EQ(rig.chain_calls, 0);
    EXPECT_EQ(rig.macro_loads, 1);  // missing: silent
    EXPECT_FALSE(rig.core().macro());
    rig.clock.advance(59.0);
    rig.core().slow_pass(st);
    EXPECT_EQ(rig.macro_loads, 1);
    rig.clock.advance(1.0);
    rig.core().slow_pass(st);
    EXPECT_EQ(rig.macro_loads, 2);
    // The first pass left two and the later passes two more; the failed macro loads add none.
    EXPECT_EQ(rig.out.statuses.size(), 4u);

    SlowRig off("off", "internal");
    off.config.settings.MACRO_MODE = "off";
    off.seams.read_table = rig.seams.read_table;
    off.core().slow_pass(st);
    EXPECT_EQ(off.macro_loads, 0);
}

TEST(SlowLoop, MacroChangeAgainstTheOpenThreeHundredNinetyBarsBack) {
    struct Case {
        std::size_t rows;
        std::optional<double> want;
    };
    // Opens are 100 + row; the price is 420.
    const Case cases[] = {{5, std::nullopt}, {100, 320.0}, {500, 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        SlowRig rig;
        rig.config.settings.SOURCE = "quantower";
        rig.feed(R"({"type":"quote","price":420.0})");
        rig.bars(c.rows);
        rig.tone = std::make_shared<Tone>();
        gex_glowmap::WorkerCore::SlowState st;
        rig.core().slow_pass(st);
        ASSERT_EQ(rig.tone->calls.size(), 1u);
        // The change is in percent. With 500 rows the reference is row 500 - 390 = 110, whose open
        // is 210, and (420 - 210) / 210 is 100 percent. With 100 rows it falls back to the oldest
        // open, 100, giving 320 percent. With five rows the mood is still asked, but with an empty
        // change.
        EXPECT_EQ(rig.tone->calls[0], c.want);
    }
}

TEST(SlowLoop, CadencesRunOnTheMonotonicClockThroughAWallClockStepBack) {
    SlowRig rig("off", "internal");
    // A table without columns makes every candle pass fail with the same text, which serves below
    // as a countable mark of the pass.
    rig.seams.read_table = [](const std::filesystem::path&) { return tarsel_parquet::Table{}; };
    gex_glowmap::WorkerCore::SlowState st;
    rig.core().slow_pass(st);
    // Only the wall clock moves. A cadence measured on it would not come due again for a day, and
    // the counts below would stay at 1.
    rig.clock.set_now(rig.clock.now() - 86400.0);  // the wall clock steps back a day
    for (int i = 0; i < 60; ++i) {
        rig.clock.advance(1.0);
        rig.core().slow_pass(st);
    }
    EXPECT_EQ(std::count(rig.out.statuses.begin(), rig.out.statuses.end(),
                         "candle fetch failed: replay file has no column ts_event"),
              2);  // a candle pass at 0 s and at 60 s
    EXPECT_EQ(rig.macro_loads, 2);
}

TEST(SlowLoop, LoopEndsAfterThePassUnderWayAndItsSleep) {
    SlowRig rig("off", "internal");
    rig.seams.read_table = [](const std::filesystem::path&) { return tarsel_parquet::Table{}; };
    // The stop arrives from inside the first sleep, so the loop can run on the test's own thread
    // and still end: one pass, one sleep of a second, then return.
    rig.clock.on_sleep = [&](double) { rig.core().stop(); };
    rig.core().slow_loop();
    EXPECT_EQ(rig.clock.sleeps(), (std::vector<double>{1.0}));
    EXPECT_FALSE(rig.core().slow_running());
}

}  // namespace

// A bridge desk whose first candle pass fell back to the web and failed: once the bridge
// carries the bars, the status line says so.
TEST(SlowLoop, BridgeBarsReplaceTheCandleFailure) {
    SlowRig rig;
    rig.feed(R"({"type":"quote","price":420.0})");
    // Two bars are too few for the bridge to supply the candles, which sends the first pass to the
    // web.
    rig.bars(2);
    gex_glowmap::WorkerCore::SlowState st;
    rig.core().slow_pass(st);
    ASSERT_FALSE(rig.out.statuses.empty());
    // Searched for rather than taken from a fixed position, since other stages may write statuses
    // in the same pass.
    const auto failed = std::find_if(rig.out.statuses.begin(), rig.out.statuses.end(),
                                     [](const std::string& s) { return s.rfind("candle fetch failed: ", 0) == 0; });
    ASSERT_NE(failed, rig.out.statuses.end());
    rig.bars(10);
    rig.clock.advance(60.0);
    rig.core().slow_pass(st);
    EXPECT_EQ(rig.out.statuses.back(), "candles from the bridge");
    // Marks where the older statuses end, so that only what the next candle pass adds is counted.
    const std::size_t n = rig.out.statuses.size();
    rig.clock.advance(60.0);
    rig.core().slow_pass(st);
    EXPECT_EQ(std::count(rig.out.statuses.begin() + static_cast<std::ptrdiff_t>(n), rig.out.statuses.end(),
                         "candles from the bridge"),
              0) << "said once";
}

namespace {

// A start before the bridge holds five bars: the pass falls back to the web history, which
// fails or has nothing. The next pass runs as soon as the bridge holds enough bars, not a
// cadence later, and the web is not asked again meanwhile.
TEST(SlowLoop, CandlesAsSoonAsTheBridgeHoldsEnoughBars) {
    for (const bool web_fails : {true, false}) {
        SCOPED_TRACE(web_fails);
        // Atomic because the handler counts on the server's thread while the test reads on its
        // own.
        std::atomic<int> requests{0};
        testing_support::LoopbackServer srv{[&](httplib::Server& s) {
            s.Get(R"(/v8/finance/chart/(.+))", [&](const httplib::Request&, httplib::Response& res) {
                ++requests;
                if (web_fails) {
                    res.status = 500;
                    return;
                }
                // A well-formed answer that carries no bars: the request succeeds but yields no
                // candles, which must lead to the same early retry as the error.
                res.set_content(R"({"chart":{"result":[{"meta":{}}],"error":null}})", "application/json");
            });
        }};
        net::HttpClient http;
        net::YahooClient yahoo{http, srv.base(), 2.0};
        // Declared after the server and the clients, so it is destroyed before them; its seams
        // hold a pointer to `yahoo`.
        SlowRig rig;
        rig.seams.yahoo = &yahoo;
        rig.feed(R"({"type":"quote","price":420.0})");
        gex_glowmap::WorkerCore::SlowState st;
        int first_bars_at = -1;
        for (int sec = 0; sec < 30 && first_bars_at < 0; ++sec) {
            // Integer division: seconds 0 and 1 give no bars, 8 and 9 give four, and second 10 is
            // the first with five.
            rig.bars(static_cast<std::size_t>(sec / 2));  // a bar every two seconds
            rig.core().slow_pass(st);
            if (!rig.out.bars.empty()) first_bars_at = sec;
            rig.clock.advance(1.0);
        }
        EXPECT_EQ(first_bars_at, 10) << "the first pass with five bridge bars";
        EXPECT_EQ(requests.load(), 1);
        ASSERT_FALSE(rig.out.bars.empty());
        EXPECT_EQ(rig.out.bars.back().rows(), 5u);
        // Fed, the cadence is back: no further pass within the minute.
        for (int sec = 0; sec < 50; ++sec) {
            // Eight bars would be enough for another candle pass, so only the cadence holds it
            // back. These passes cover seconds 11 to 60, and the next one is due at 70.
            rig.bars(8);
            rig.core().slow_pass(st);
            rig.clock.advance(1.0);
        }
        EXPECT_EQ(rig.out.bars.size(), 1u);
    }
}

TEST(SlowLoop, AWildLivePriceNeverBecomesTheGammaSpot) {
    SlowRig rig;
    rig.feed(R"({"type":"quote","price":100.2})");
    rig.bars(10);  // closes at 100
    rig.proxy_chain = {{500.0, make_table(500.0, 10, 0.01, 0.05, [](int, bool) { return 100.0; })}};
    gex_glowmap::WorkerCore::SlowState st;
    rig.core().slow_pass(st);  // gamma (no bars yet), then the candles
    rig.core().slow_pass(st);
    ASSERT_FALSE(rig.out.frames.empty());
    ASSERT_TRUE(rig.core().ohlc());
    // The bars close at 100. A quote of 103 is already refused, while 100.2 and 100.3 are
    // accepted, so the check is much tighter than a guard against absurd numbers.
    for (double wild : {1e9, 103.0, -1e9}) {
        SCOPED_TRACE(wild);
        rig.feed(fmt::format(R"({{"type":"quote","price":{}}})", wild));
        rig.out.frames.clear();
        rig.out.statuses.clear();
        // Two minutes of passes, long enough for the once-a-minute gamma stage to come due under
        // each wild price.
        for (int i = 0; i < 120; ++i) {
            rig.clock.advance(1.0);
            rig.core().slow_pass(st);
        }
        // Without a believable price the proxy pass has no scale and fails; it never takes the quote.
        EXPECT_TRUE(rig.out.frames.empty());
        ASSERT_FALSE(rig.out.statuses.empty());
        EXPECT_EQ(rig.out.statuses.front(), "gamma fetch failed: NQ no futures price for the proxy scale");
    }
    rig.feed(R"({"type":"quote","price":100.3})");
    rig.out.frames.clear();
    // Gamma may still be waiting out its minute when the good quote arrives, so the loop allows up
    // to 120 passes and ends at the first frame.
    for (int i = 0; i < 120 && rig.out.frames.empty(); ++i) {
        rig.clock.advance(1.0);
        rig.core().slow_pass(st);
    }
    ASSERT_FALSE(rig.out.frames.empty());
    // The spot is the accepted quote itself, not the last close of 100.
    EXPECT_EQ(rig.out.frames.back().levels.nq_spot, 100.3);
}

}  // namespace
