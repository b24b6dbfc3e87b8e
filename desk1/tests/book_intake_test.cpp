// The book intake on ladders every 50 ms and a fake clock: profile, warm-up, snapshots, saves and
// the throttled, guarded redraws.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desk1/book/intake.h"
#include "desk1/book/price_bin.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap::book;
using bridge_feed::BookLevel;
using bridge_feed::BookSide;

namespace {

// n levels a side around 20000, a quarter point apart.
BookSide bids(int n, double best = 20000.0) {
    BookSide s;
    for (int i = 0; i < n; ++i) s.push_back({best - 0.25 * i, 1.0 + i % 5});
    return s;
}
BookSide asks(int n, double best = 20000.25) {
    BookSide s;
    for (int i = 0; i < n; ++i) s.push_back({best + 0.25 * i, 2.0 + i % 3});
    return s;
}

// Saves run apart from the caller, so the tests poll until the saver is done. There is no timeout:
// a save that never ends hangs the test.
void wait_idle(const LiqSaver& saver) {
    while (saver.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// dir stands before saver, which takes its path, and so also outlives it at teardown. The
// 400-point band leaves the ladders from bids and asks whole, as they reach only a few points from
// the mid.
struct Intake : ::testing::Test {
    testing_support::FakeClock clock{1.8e9};
    testing_support::TempDir dir;
    LiqSaver saver{dir.path()};
    BookState st;
    IntakeSettings settings{true, 400.0};

    IntakeSteps feed(BookSide b, BookSide a) {
        const IntakeSteps s = take_in(st, std::move(b), std::move(a), settings, clock, &saver);
        // Real disk time does not move the fake clock; without the wait a slow save could still be
        // running when a later one falls due.
        if (s.save_started) wait_idle(saver);
        return s;
    }
    std::vector<double> profile_bins() const {
        return {st.liq_profile.bins().begin(), st.liq_profile.bins().end()};
    }
};

TEST_F(Intake, WarmUpThenSnapshotsEveryThreeSecondsAndSavesAtSnapshotsAMinuteApart) {
    const double t0 = clock.monotonic();
    std::vector<double> snaps, saves;
    for (int k = 0; k < 200 * 20; ++k) {
        const IntakeSteps s = feed(bids(20), asks(20));
        if (k == 0) {
            EXPECT_EQ(st.liq_profile.size(), 40u) << "the profile works from the first ladder";
        }
        if (s.snapshot) {
            snaps.push_back(clock.monotonic() - t0);
            EXPECT_EQ(st.liq_hist.back().t, clock.now()) << "a snapshot carries wall-clock time";
        }
        if (s.save_started) {
            saves.push_back(clock.monotonic() - t0);
            EXPECT_TRUE(s.snapshot) << "a save only starts right after a snapshot";
        }
        clock.advance(0.05);
    }
    // After 9 s of warm-up, 191 s at no more than 3.05 s a snapshot leave room for at least 60.
    ASSERT_GE(snaps.size(), 60u);
    EXPECT_GE(snaps[0], 9.0 - 1e-9);
    // The upper limits allow one ladder step of 0.05 s, since a due time is only noticed when the
    // next ladder arrives.
    EXPECT_LT(snaps[0], 9.05 + 1e-9);
    for (std::size_t i = 1; i < snaps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(snaps[i] - snaps[i - 1], 3.0 - 1e-9);
        EXPECT_LE(snaps[i] - snaps[i - 1], 3.05 + 1e-9);
    }
    ASSERT_GE(saves.size(), 3u);
    EXPECT_EQ(saves[0], snaps[0]) << "the first snapshot starts the first save";
    for (std::size_t i = 1; i < saves.size(); ++i) {
        EXPECT_GE(saves[i] - saves[i - 1], 60.0 - 1e-9);
        // A save that falls due waits for the next snapshot, hence up to 60 + 3.05 s.
        EXPECT_LE(saves[i] - saves[i - 1], 63.05 + 1e-9);
    }
    // The file holds what the history held at the last save.
    const auto saved = decode_liq_hist(testing_support::read_text(saver.path()));
    // The third save comes at least 120 s after the first, and 120 / 3.05 is over 39 gaps, so 40
    // snapshots are there by then.
    EXPECT_GE(saved.size(), 40u);
    EXPECT_EQ(saved.front()->t, st.liq_hist[0].t);
}

TEST_F(Intake, TheCopyHandedToASaveSharesTheSnapshots) {
    clock.advance(0.0);
    feed(bids(3), asks(3));
    // Warm-up is measured in time, not ladders: the second ladder, 9 s after the first, already
    // gives a snapshot.
    clock.advance(9.0);
    ASSERT_TRUE(feed(bids(3), asks(3)).snapshot);
    const auto copy = st.liq_hist.copy();
    EXPECT_EQ(copy[0].get(), st.liq_hist.ptr(0).get());
}

TEST_F(Intake, BandAroundTheMid) {
    settings.liq_view_band = 10.0;
    struct Case {
        const char* name;
        BookSide b, a;
        std::vector<double> kept_prices;  // of the snapshot, in bids-then-asks order
    };
    // mid 100.125: 90.125 and 110.125 lie exactly 10 away.
    const std::vector<Case> cases = {
        {"edge kept, 0.01 beyond dropped",
         {{100.0, 1}, {90.125, 2}, {90.115, 3}},
         {{100.25, 4}, {110.125, 5}, {110.135, 6}},
         {100.0, 90.125, 100.25, 110.125}},
        {"no band with one side", {{100.0, 1}, {50.0, 2}, {-300.0, 3}}, {}, {100.0, 50.0, -300.0}},
        {"spread wider than twice the band", {{80.0, 1}}, {{120.5, 1}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        st = BookState{};
        // Backdated beyond the 9 s warm-up, so the very first ladder can give a snapshot.
        st._dom_seen_t = clock.monotonic() - 100.0;
        const IntakeSteps s = feed(c.b, c.a);
        EXPECT_EQ(st.liq_profile.size(), c.kept_prices.size());
        // When the band leaves nothing, no snapshot is taken: in the last case the mid is 100.25
        // and both levels lie 20.25 away.
        EXPECT_EQ(s.snapshot, !c.kept_prices.empty());
        if (s.snapshot) {
            // Snapshots keep the raw prices, such as 90.125; only the profile is binned.
            EXPECT_EQ(st.liq_hist.back().unpack().prices, c.kept_prices);
        }
        EXPECT_EQ(st._dom.bids, c.b) << "the whole ladder is kept";
    }
}

TEST_F(Intake, BinningAndTheLaterLevelOfABinWins) {
    // Bins are quarter points and ties go to the even quarter: 100.125 is 400.5 quarters and falls
    // to 400, or 100.0, while 100.375 is 401.5 and rises to 402, or 100.5.
    const std::vector<std::pair<double, double>> bins = {
        {100.10, 100.0}, {100.13, 100.25}, {100.125, 100.0}, {100.375, 100.5}, {-0.125, -0.0}, {99.875, 100.0}};
    for (const auto& [px, bin] : bins) EXPECT_EQ(price_bin(px), bin) << px;

    // 100.10 and 100.125 share bin 100.0: the later (an ask) sets it; sizes are not summed.
    feed({{100.10, 7}, {99.9, 1}}, {{100.125, 3}, {100.13, 4}, {100.375, 5}});
    // 99.9 lands in bin 100.0 as well, so that bin goes from 7 to 1 to 3 as the bids and then the
    // asks are read.
    EXPECT_EQ(profile_bins(), (std::vector<double>{100.0, 100.25, 100.5}));
    EXPECT_EQ(st.liq_profile.at(100.0), 3.0);
    EXPECT_EQ(st.liq_profile.at(100.25), 4.0);
    EXPECT_EQ(st.liq_hist.size(), 0u) << "still warming up";
}

TEST_F(Intake, LayerOffServesOnlyTheLadderAndTheReadout) {
    settings.show_liq = false;
    int readouts = 0;
    // 20 s of ladders, well past the warm-up, so the empty history comes from the layer being off.
    for (int k = 0; k < 400; ++k) {
        const IntakeSteps s = feed(bids(5), asks(5));
        EXPECT_FALSE(s.draw_liquidity);
        readouts += s.draw_dom;
        clock.advance(0.05);
    }
    EXPECT_EQ(st._dom.bids.size(), 5u);
    EXPECT_TRUE(st.liq_profile.empty());
    EXPECT_TRUE(st.liq_hist.empty());
    // Warm-up does not start while the layer is off.
    EXPECT_FALSE(st._dom_seen_t);
    EXPECT_GE(readouts, 130);  // every third ladder, 0.15 s apart, give or take rounding
    EXPECT_LE(readouts, 200);
}

TEST_F(Intake, AFailingReadoutDoesNotStopTheHeat) {
    int heats = 0;
    const double t = clock.monotonic();
    const IntakeSteps s = on_dom(
        st, bids(3), asks(3), settings, clock, &saver, [] { throw std::runtime_error("readout"); }, [&] { ++heats; });
    EXPECT_TRUE(s.draw_dom);
    EXPECT_EQ(heats, 1);
    EXPECT_EQ(st._dom_draw_t, t) << "the stamp of the failed call stays";
    clock.advance(0.1);
    const IntakeSteps again = on_dom(st, bids(3), asks(3), settings, clock, &saver, [] {}, [&] { ++heats; });
    EXPECT_FALSE(again.draw_dom) << "the failed call waits out its interval";
    EXPECT_FALSE(again.draw_liquidity);
}

TEST_F(Intake, AFullHistoryDropsItsOldestAtTheNextSnapshot) {
    // 3600 is the history's limit. The stamps count up from 1.7e9, so after one drop the oldest is
    // 1.7e9 + 1.
    for (int i = 0; i < 3600; ++i) st.liq_hist.push(make_snapshot(1.7e9 + i, {1.0}, {1.0}));
    st._dom_seen_t = clock.monotonic() - 100.0;
    ASSERT_TRUE(feed(bids(2), asks(2)).snapshot);
    EXPECT_EQ(st.liq_hist.size(), 3600u);
    EXPECT_EQ(st.liq_hist[0].t, 1.7e9 + 1);
    EXPECT_EQ(st.liq_hist.back().t, clock.now());
}

// A directory holding the file's name: the first failed save is one line, repeats none; after a
// save that succeeds a later failure is told again.
TEST_F(Intake, ADirectoryInTheWayIsToldOnce) {
    std::vector<std::string> lines;
    LiqSaver told(dir.path(), nullptr, [&](const std::string& l) { lines.push_back(l); });
    st._dom_seen_t = clock.monotonic() - 100.0;
    for (int k = 0; k < 40 && st.liq_hist.empty(); ++k) {
        // No saver is passed, so the intake writes nothing and only the save_now calls below touch
        // the file.
        take_in(st, bids(2), asks(2), settings, clock, nullptr);
        clock.advance(0.5);
    }
    ASSERT_FALSE(st.liq_hist.empty());
    const auto h = st.liq_hist.copy();
    // The inner directory makes the one at the file's path non-empty, so a file cannot be put in
    // its place.
    std::filesystem::create_directories(told.path() / "in_the_way");
    EXPECT_FALSE(told.save_now(h));
    EXPECT_FALSE(told.save_now(h));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("liq_hist.pkl not written (a directory holds its name): ", 0), 0u) << lines[0];
    std::filesystem::remove_all(told.path());
    // Success rearms the message, which is why the failure after it adds a second line.
    EXPECT_TRUE(told.save_now(h));
    std::filesystem::remove(told.path());
    std::filesystem::create_directories(told.path() / "in_the_way");
    EXPECT_FALSE(told.save_now(h));
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Intake, AFailingSaveStopsNeitherSnapshotsNorLaterSaves) {
    testing_support::write_text(dir / "plain", "x");
    // Its parent is a plain file, so the directory cannot be made and the saves fail.
    LiqSaver blocked(dir / "plain" / "sub");
    st._dom_seen_t = clock.monotonic() - 100.0;
    int snaps = 0, saves = 0;
    for (int k = 0; k < 130 * 20; ++k) {
        const IntakeSteps s = take_in(st, bids(2), asks(2), settings, clock, &blocked);
        if (s.save_started) wait_idle(blocked);
        snaps += s.snapshot;
        saves += s.save_started;
        clock.advance(0.05);
    }
    EXPECT_GE(snaps, 42);
    // A failed save uses up its minute like a good one; otherwise each snapshot would start
    // another try.
    EXPECT_EQ(saves, 3);  // at 0, 60 and 120 s
    EXPECT_FALSE(std::filesystem::exists(blocked.path()));
}

}  // namespace
