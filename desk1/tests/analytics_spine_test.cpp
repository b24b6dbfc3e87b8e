// The analytics pass as a whole: gates, the once-a-second block, the macro copy, the store and
// the panel hook, and what a failure keeps.
#include <set>
#include <stdexcept>

#include "desk1/tests/analytics_fixture.h"

namespace analytics_test {
namespace {

input_audit::IntegrityChip chip(std::string key) {
    input_audit::IntegrityChip c;
    c.key = std::move(key);
    return c;
}

// Counts the calls into the injected steps of the pass and can make two of them throw. The lambdas
// capture this rig, so the inputs must not outlive it or be used to count for another rig.
struct SpineRig : Rig {
    int tide_calls = 0;
    std::vector<double> tide_now;
    int collects = 0;
    std::vector<input_audit::ChainSource> sources;
    bool collect_throws = false;
    int hooks = 0;
    bool hook_throws = false;
    std::shared_ptr<const LiveAnalytics> hooked;

    AnalyticsInputs full() {
        AnalyticsInputs in = inputs();
        in.tide_update = [this](double now) {
            ++tide_calls;
            tide_now.push_back(now);
        };
        in.collect = [this](const bridge_feed::BookLadder&, const input_audit::ChainSource& src, double) {
            // Count and source are recorded before the throw, so a failed collection still shows
            // in both.
            ++collects;
            sources.push_back(src);
            if (collect_throws) throw std::runtime_error("feed down");
            input_audit::Collected c;
            c.chips.push_back(chip("book"));
            return c;
        };
        in.has_tl = true;
        in.hook = [this](const std::shared_ptr<const LiveAnalytics>& lv) {
            ++hooks;
            hooked = lv;
            if (hook_throws) throw std::runtime_error("panel failed");
        };
        return in;
    }
};

TEST(AnalyticsSpine, EmptyLevelsChangeNothing) {
    SpineRig r;
    r.levels = nullptr;
    auto before = std::make_shared<const LiveAnalytics>();
    r.last = before;
    r.pass(20000.0, r.full());
    EXPECT_EQ(r.last, before);
    EXPECT_EQ(r.hooks, 0);
    EXPECT_EQ(r.tide_calls, 0);
    // With no stamp left behind, the first pass that does have levels runs the once-a-second block
    // at once.
    EXPECT_FALSE(r.ana->_side_t);
}

TEST(AnalyticsSpine, OnceASecondBlockFollowsTheMonotonicClock) {
    SpineRig r;
    const double t0 = r.clock.now();
    struct Step {
        double advance;     // both clocks
        double wall_shift;  // the wall clock alone, before the pass
        int tide_calls;
    };
    const std::vector<Step> steps = {
        {0.0, 0.0, 1},     // first pass with levels
        {0.6, 0.0, 1},     // 0.6 s later: no block
        {0.4, 0.0, 2},     // 1.0 s after the first
        {0.5, -60.0, 2},   // wall clock stepped back a minute
        {0.5, 0.0, 3},     // 1.0 s of monotonic time later the block runs again
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        r.clock.advance(steps[i].advance);
        // Only the wall clock moves here. Timed on it, the block would stay shut in the last step:
        // that pass is at t0 - 58, which is 59 s behind the last run at t0 + 1.
        if (steps[i].wall_shift != 0.0) r.clock.set(r.clock.now() + steps[i].wall_shift);
        r.pass(20000.0, r.full());
        EXPECT_EQ(r.tide_calls, steps[i].tide_calls);
        EXPECT_EQ(r.collects, steps[i].tide_calls);
        // The hook is not held back by the once-a-second gate; it runs on each of these passes.
        EXPECT_EQ(r.hooks, static_cast<int>(i) + 1);
    }
    // The engine and the scorer get the wall-clock pass time.
    ASSERT_EQ(r.tide_now.size(), 3u);
    EXPECT_DOUBLE_EQ(r.tide_now[0], t0);
    EXPECT_DOUBLE_EQ(r.tide_now[2], t0 + 2.0 - 60.0);
}

TEST(AnalyticsSpine, ChipCollectionSourceAgeAndFailure) {
    SpineRig r;
    auto in = r.full();
    r.pass(20000.0, in);
    ASSERT_EQ(r.chips.size(), 1u);
    ASSERT_EQ(r.sources.size(), 1u);
    // The source name follows dx_used: "cboe" before the test sets it, "rt" in the third pass.
    EXPECT_EQ(r.sources[0].src, "cboe");
    EXPECT_EQ(r.sources[0].age, 0.0);  // no gamma frame time

    // A throwing collect keeps the chips of the last success; the pass goes on.
    r.collect_throws = true;
    // collect returns one chip, so a count of two afterwards shows that the old list was neither
    // replaced nor cleared.
    r.chips.push_back(chip("kept"));
    r.clock.advance(1.0);
    // Emptied so that the check below proves this pass stored a record despite the failed
    // collection.
    r.last.reset();
    r.pass(20000.0, in);
    EXPECT_EQ(r.collects, 2);
    EXPECT_EQ(r.chips.size(), 2u);
    EXPECT_TRUE(r.last);

    r.collect_throws = false;
    in.dx_used = true;
    // Set before the clock moves on: 12.5 s old now plus the 1.0 s advance gives the age of 13.5
    // checked below.
    in.gamma_seen_t = r.clock.now() - 12.5;
    r.clock.advance(1.0);
    r.pass(20000.0, in);
    ASSERT_EQ(r.sources.size(), 3u);
    EXPECT_EQ(r.sources[2].src, "rt");
    EXPECT_DOUBLE_EQ(*r.sources[2].age, 13.5);
    // A successful collection replaces the list, so the added chip is gone.
    EXPECT_EQ(r.chips.size(), 1u);
}

TEST(AnalyticsSpine, MacroCopySkipsNullAndMissingKeys) {
    SpineRig r;
    // vix_term and copper_chg stay unset in this record, and the pass must leave them out instead
    // of storing a zero.
    MacroTone m;
    m.risk_tone = 0.5;
    m.semis_chg = 1.0;
    m.semis_div = 2.0;
    m.vix_lvl = 15.0;
    m.vix_chg = -1.0;
    m.dxy_chg = 0.1;
    m.rates_chg = 0.2;
    m.nq_vs_es = 0.3;
    m.crude_chg = 0.4;
    m.gold_chg = 0.5;
    m.btc_chg = 0.6;
    m.hyg_chg = 0.7;
    auto in = r.full();
    in.has_worker = true;
    in.macro = std::make_shared<const MacroTone>(m);
    r.pass(20000.0, in);
    ASSERT_TRUE(r.last);
    int copied = 0;
    for (const char* k : {"risk_tone", "semis_chg", "semis_div", "vix_lvl", "vix_chg", "dxy_chg", "rates_chg",
                          "nq_vs_es", "crude_chg", "gold_chg", "btc_chg", "hyg_chg"})
        copied += number(*r.last, k).has_value();
    EXPECT_EQ(copied, 12);
    EXPECT_FALSE(r.last->vix_term.present());
    EXPECT_FALSE(r.last->copper_chg.present());
    EXPECT_EQ(*r.last->vix_lvl, 15.0);

    in.has_worker = false;  // no worker: no macro keys
    // The record is built afresh on each pass; otherwise risk_tone from the pass before would
    // linger.
    r.pass(20000.0, in);
    EXPECT_FALSE(r.last->risk_tone.present());
}

TEST(AnalyticsSpine, BarGateStoresAndHooksEitherWay) {
    // 19 and 20 straddle the gate: the bar-based fields need 20 bars, while storing and hooking
    // need none.
    for (std::size_t rows : {0u, 19u, 20u}) {
        SCOPED_TRACE(rows);
        SpineRig r;
        if (rows) r.ohlc = flat_bars(rows);
        r.pass(20000.0, r.full());
        ASSERT_TRUE(r.last);
        EXPECT_EQ(r.hooked, r.last);  // the hook gets the stored object
        EXPECT_EQ(r.last->levels, r.levels);
        EXPECT_EQ(r.last->vwap.present(), rows == 20);
        EXPECT_EQ(r.last->rhi.present(), rows == 20);
        EXPECT_EQ(r.last->em_scalp.present(), rows == 20);
    }
}

TEST(AnalyticsSpine, HookFailuresAreSwallowed) {
    SpineRig r;
    auto in = r.full();
    r.hook_throws = true;
    r.pass(20000.0, in);
    EXPECT_TRUE(r.last);
    r.pass(20000.0, in);
    EXPECT_EQ(r.hooks, 2);  // called again on the next tick

    in.hook = nullptr;  // a suite that cannot be reached
    EXPECT_NO_THROW(r.pass(20000.0, in));

    in = r.full();
    // The hook is callable again here, so has_tl alone keeps the count at 2.
    in.has_tl = false;
    r.pass(20000.0, in);
    EXPECT_EQ(r.hooks, 2);
}

TEST(AnalyticsSpine, UnguardedFailureKeepsThePreviousRecord) {
    SpineRig r;
    r.ohlc = flat_bars(30);
    r.pass(20000.0, r.full());
    const auto first = r.last;
    ASSERT_TRUE(first);
    ASSERT_EQ(r.hooks, 1);

    // Unlike collect and the hook, this step has no guard: its exception leaves the pass and
    // reaches the caller.
    r.ana->later_rows = [](LiveAnalytics&, double, double) { throw std::runtime_error("broken row"); };
    r.clock.advance(1.0);
    // Emptied so that one chip afterwards shows the block refilled the list before the failure.
    r.chips.clear();
    EXPECT_THROW(r.pass(20000.0, r.full()), std::runtime_error);
    // The new record replaces the old one only after this step succeeds, so readers keep the
    // previous object.
    EXPECT_EQ(r.last, first);
    EXPECT_EQ(r.hooks, 1);
    EXPECT_EQ(r.tide_calls, 1 + 1);  // the block ran before the failure
    EXPECT_EQ(r.chips.size(), 1u);
    // The stamp stays although the pass failed, so the block waits out its second before it runs
    // again.
    EXPECT_DOUBLE_EQ(*r.ana->_side_t, r.clock.monotonic());
}

TEST(AnalyticsSpine, MinuteFrameSeesTheStoredRecord) {
    SpineRig r;
    std::shared_ptr<const LiveAnalytics> framed;
    r.ana->minute_frame = [&](const std::shared_ptr<const LiveAnalytics>& lv, double, double) { framed = lv; };
    r.pass(20000.0, r.full());
    EXPECT_EQ(framed, r.last);
}

TEST(LiveAnalyticsRecord, KeyTableReadsThreeStates) {
    LiveAnalytics lv;
    auto gl = std::make_shared<GammaLevels>();
    gl->regime = "POSITIVE";
    lv.levels = gl;
    lv.vwap = 1.5;
    // set_empty marks a key as present but null, unlike rv below, which is not set and reads as
    // missing.
    lv.mins_to_close.set_empty();
    lv.book.book_n = std::array<std::int64_t, 2>{3, 4};
    lv.book.tape_bignet = std::int64_t{-2};

    EXPECT_EQ(std::get<double>(*lookup(lv, "vwap")), 1.5);
    EXPECT_TRUE(std::holds_alternative<Null>(*lookup(lv, "mins_to_close")));
    EXPECT_FALSE(lookup(lv, "rv"));
    // An unknown name and a known key without a value give the same empty result, so a caller
    // cannot tell them apart.
    EXPECT_FALSE(lookup(lv, "no_such_key"));
    EXPECT_EQ(std::get<std::string_view>(*lookup(lv, "regime")), "POSITIVE");
    // Both level fields are unset here, yet atm_iv reads as null and call_wall as missing: the two
    // keys report absence differently.
    EXPECT_TRUE(std::holds_alternative<Null>(*lookup(lv, "atm_iv")));
    EXPECT_FALSE(lookup(lv, "call_wall"));
    EXPECT_EQ((std::get<std::array<std::int64_t, 2>>(*lookup(lv, "book_n"))[1]), 4);
    EXPECT_EQ(number(lv, "tape_bignet"), -2.0);

    // Names are unique.
    std::set<std::string_view> names;
    for (const auto& e : key_table()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

}  // namespace
}  // namespace analytics_test
