// The traded-through check against a real bridge client on a fake clock, the key-L reset, and the
// zoom settle.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "desk1/book/intake.h"
#include "feed/bridge_feed.h"
#include "feed/testing/offline_client.h"
#include "testing/env_map.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap::book;

namespace {

// A bridge client whose threads are never started; book lines go straight to its dispatcher.
struct Bridge {
    testing_support::FakeClock clock{1.8e9};
    testing_support::EnvMap env;
    testing_support::TempDir dir;
    // The client is declared last so that it is destroyed first: it was built with pointers to
    // clock and env and with the path of dir.
    std::unique_ptr<bridge_feed::Client> client;
    Bridge() {
        client = bridge_feed_testing::offline_client(&clock, &env, dir.path());
    }
    // Quarter-point levels from lo to hi, bids below 100.5 and asks from there.
    void book(double lo, double hi) {
        std::string b, a;
        // Multiples of 0.25 are exact in a double, so the loop reaches hi itself. book(99.0,
        // 102.0) gives 13 levels: six bids from 99.0 to 100.25 and seven asks from 100.5 to 102.0.
        for (double p = lo; p <= hi; p += 0.25) {
            std::string& side = p < 100.5 ? b : a;
            side += fmt::format("{}[{},5]", side.empty() ? "" : ",", p);
        }
        ASSERT_TRUE(client->_apply_line(fmt::format(R"({{"type":"dom","snap":true,"bids":[{}],"asks":[{}]}})", b, a)));
    }
    // Bids are walked backwards because the client's book holds them highest first; the result is
    // one ascending list across both sides.
    std::vector<double> prices() {
        std::vector<double> out;
        const auto d = client->dom();
        for (auto it = d.bids.rbegin(); it != d.bids.rend(); ++it) out.push_back(it->price);
        for (const auto& l : d.asks) out.push_back(l.price);
        return out;
    }
};

std::vector<double> bins(const BookState& st) { return {st.liq_profile.bins().begin(), st.liq_profile.bins().end()}; }

TEST(FillThrough, TradedRangeLeavesTheProfileAndTheBridgesBook) {
    Bridge br;
    br.book(99.0, 102.0);
    BookState st;
    std::vector<std::pair<double, double>> calls;
    // Records the range and passes it on, so the test sees both what fill_through asked for and
    // what that did to the client's book.
    const std::function<void(double, double)> consume = [&](double lo, double hi) {
        calls.emplace_back(lo, hi);
        br.client->consume(lo, hi);
    };
    auto rebuild = [&] {  // as the next ladder would
        st.liq_profile = LiqProfile::from_levels(
            std::vector<double>{99.5, 99.75, 100.0, 100.25, 100.5, 100.75, 101.0, 101.25, 101.5},
            std::vector<double>(9, 5.0));
    };
    rebuild();

    ThroughSteps s = fill_through(st, 100.0, consume);  // first tick: only its own bin
    EXPECT_EQ(s.removed, 1u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(st._last_px_bin, 100.0);

    rebuild();
    // From bin 100.0 to bin 101.0 there are five bins, both ends included. The bridge is told
    // 99.75 to 101.25, one 0.25 step wider each way, which hides seven of its 13 levels.
    s = fill_through(st, 101.0, consume);
    EXPECT_EQ(s.removed, 5u);
    EXPECT_EQ(bins(st), (std::vector<double>{99.5, 99.75, 101.25, 101.5})) << "the widened ends stay in the profile";
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(99.75, 101.25));
    EXPECT_EQ(br.prices(), (std::vector<double>{99.0, 99.25, 99.5, 101.5, 101.75, 102.0}))
        << "the bridge hides the traded levels and one step beyond each end";

    rebuild();
    s = fill_through(st, 100.0, consume);  // and back down
    EXPECT_EQ(s.removed, 5u);
    EXPECT_EQ(calls.back(), std::make_pair(99.75, 101.25));

    rebuild();
    // 100.10 falls into bin 100.0, where the last tick ended, so the range is that single bin.
    s = fill_through(st, 100.10, consume);  // same bin: removed again, the bridge not told
    EXPECT_EQ(s.removed, 1u);
    EXPECT_EQ(calls.size(), 2u);

    // The hidden levels come back after the consume time.
    br.clock.advance(8.5);
    br.book(99.0, 102.0);
    EXPECT_EQ(br.prices().size(), 13u);
}

TEST(FillThrough, OtherSourcesFailuresAndTheLayerSwitch) {
    BookState st;
    const std::vector<double> p = {100.0, 100.25, 100.5, 110.0};
    st.liq_profile = LiqProfile::from_levels(p, std::vector<double>(4, 1.0));

    // An empty function stands for a source that has nothing to consume; the last bin must advance
    // even so.
    fill_through(st, 100.0, {});
    ThroughSteps s = fill_through(st, 100.5, {});  // not the bridge: never consumes
    EXPECT_FALSE(s.consumed);
    EXPECT_EQ(st._last_px_bin, 100.5);

    int calls = 0;
    // Counts before it throws, so calls == 1 shows the attempt was made and that fill_through
    // swallowed the exception.
    const std::function<void(double, double)> failing = [&](double, double) {
        ++calls;
        throw std::runtime_error("bridge away");
    };
    st.liq_profile = LiqProfile::from_levels(p, std::vector<double>(4, 1.0));
    // The last bin is still 100.5, so the fall to 100.0 spans three bins. It then moves to 100.0
    // although the bridge call failed, so the next tick does not cover this range again.
    s = fill_through(st, 100.0, failing);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(s.consumed);
    EXPECT_EQ(s.removed, 3u) << "the profile is trimmed all the same";
    EXPECT_EQ(st._last_px_bin, 100.0);

    // Off and on again: the first tick back consumes only its own bin, not the range crossed meanwhile.
    liq_layer_switched(st, false);
    EXPECT_FALSE(st._last_px_bin);
    liq_layer_switched(st, true);
    st.liq_profile = LiqProfile::from_levels(p, std::vector<double>(4, 1.0));
    // Had the last bin 100.0 survived the switch, this tick would span 100.0 to 110.0 and remove
    // all four bins. A single bin never reaches the bridge, so calls stays at 1.
    s = fill_through(st, 110.0, failing);
    EXPECT_EQ(s.removed, 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(st.liq_profile.size(), 3u);
}

TEST(ZoomSettle, RedrawsOnceAnEdgeHasMovedATenthOfTheView) {
    struct Step {
        View v;
        bool redraw;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Both sides of this view are 100 long, so a tenth is 10 on either axis.
    const View base{0, 100, 20000, 20100};
    // The distance is taken from the view last redrawn, not from the last settle: in the drift
    // case 4 and 8 are refused and leave the reference at 0, so 12 is due. A collapsed width has
    // no tenth to measure by; there the slightest move redraws, while an unchanged view does not.
    const std::vector<Case> cases = {
        {"first settle, then 4 and 11", {{base, true}, {{4, 104, 20000, 20100}, false}, {{11, 111, 20000, 20100}, true}}},
        {"drifts of 4, 4, 4 %",
         {{base, true}, {{4, 104, 20000, 20100}, false}, {{8, 108, 20000, 20100}, false}, {{12, 112, 20000, 20100}, true}}},
        {"zoom in", {{base, true}, {{25, 75, 20000, 20100}, true}}},
        {"exactly a tenth in y", {{base, true}, {{0, 100, 20010, 20110}, true}}},
        {"just under a tenth in y", {{base, true}, {{0, 100, 20009.99, 20109.99}, false}}},
        {"collapsed width", {{{5, 5, 0, 1}, true}, {{5 + 1e-10, 5 + 1e-10, 0, 1}, true}, {{5 + 1e-10, 5 + 1e-10, 0, 1}, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The steps of a case share one state, since it remembers the drawn view; a fresh one
        // makes the first settle due.
        BookState st;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(zoom_settle_due(st, c.steps[i].v), c.steps[i].redraw) << i;
        }
    }
}

TEST(ZoomSettle, EachRedrawGuardedAndTheHeatStampedFirst) {
    testing_support::FakeClock clock;
    BookState st;
    std::vector<std::string> ran;
    // Notes its run before failing. Seeing dom and vol after it in the list proves that one failed
    // redraw does not stop the next.
    auto heat = [&] {
        ran.push_back("heat");
        throw std::runtime_error("heat");
    };
    auto dom = [&] { ran.push_back("dom"); };
    auto vol = [&] { ran.push_back("vol"); };

    EXPECT_FALSE(on_zoom_settle(st, std::nullopt, true, clock, heat, dom, vol).redraw) << "unreadable view";
    EXPECT_TRUE(ran.empty());

    const SettleSteps s = on_zoom_settle(st, View{0, 100, 0, 10}, true, clock, heat, dom, vol);
    EXPECT_TRUE(s.redraw);
    EXPECT_EQ(ran, (std::vector<std::string>{"heat", "dom", "vol"}));
    EXPECT_EQ(st._liq_draw_t, clock.monotonic()) << "the stamp set before the failed heat stays";
    EXPECT_FALSE(st._dom_draw_t) << "the readout's own throttle is not touched";

    ran.clear();
    clock.advance(1.0);
    // The view moved by half its width, so a redraw is due. With the layer off the heat stamp must
    // keep the time of the first settle, one second ago.
    on_zoom_settle(st, View{50, 150, 0, 10}, false, clock, heat, dom, vol);
    EXPECT_EQ(ran, (std::vector<std::string>{"dom", "vol"})) << "layer off: no heat";
    EXPECT_EQ(st._liq_draw_t, clock.monotonic() - 1.0);
}

}  // namespace
