/*
 * Drives _self_test through an AlertRig whose bridge answers, clock and file times the test
 * chooses, and compares the line it logs. The SelfTest fixture hands the Bridge's callables to the
 * rig, writes a fresh magnet_stats.json and ticks; boot() makes the two ticks that produce a boot
 * run. A test changes Bridge fields or files after construction and before the tick that runs the
 * checks, because the answers are read when asked for. The cases cover when a run happens, what
 * counts as cold and when a tone sounds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "desk1_panels/tests/alert_rig.h"
#include "testing/scoped_env.h"
#include "testing/tone_recorder.h"

using namespace alert_testing;
using testing_support::ToneRecorder;

namespace {

// What the bridge answers; a missing function stands for a module that cannot be loaded.
struct Bridge {
    // The defaults are green with the counts exactly at the NQ minimums, 100 and 50 rows and 2
    // roots, so one fewer of any turns its check cold.
    std::optional<double> feed = 1.0, book = 2.0;
    std::size_t chain = 100, chain2 = 50, roots = 2;
    bool cross_throws = false;
    // The callables keep a pointer to this Bridge, so it must stay at its address while the rig
    // can call them. A later field change shows in the next answer.
    void into(GlowmapSeams& s) {
        auto& b = s.analytics_bridge;
        b.feed_age = [this] { return feed; };
        b.book_age = [this] { return book; };
        b.chain_state = [this](double max_age) {
            // Pins the age limit _self_test asks with, so a changed limit fails here.
            EXPECT_EQ(max_age, 300.0);
            bridge_feed::ChainSnapshot c;
            c.rows.resize(chain);
            return c;
        };
        b.chain2_state = [this] {
            bridge_feed::ChainSnapshot c;
            c.rows.resize(chain2);
            return c;
        };
        b.cross_state = [this] {
            if (cross_throws) throw std::runtime_error("no basket");
            bridge_feed::CrossBasket x;
            // Keys R0, R1 and so on are distinct, which makes roots the size of the basket.
            for (std::size_t i = 0; i < roots; ++i) x["R" + std::to_string(i)] = {};
            return x;
        };
    }
};

// Writes first and stamps second, since the write itself sets the file's time to the real present.
void touch(const std::filesystem::path& p, double epoch) {
    std::ofstream(p) << "x";
    const auto sys = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(epoch)));
    // The file clock may count from another epoch than the system clock, hence the conversion.
    std::filesystem::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// The bridge is declared before the rig, so the rig and the callables it holds are destroyed
// first.
struct SelfTest {
    Bridge bridge;
    std::unique_ptr<AlertRig> rig;
    explicit SelfTest(double start, const std::string& code = "NQ", bool with_bridge = true) {
        rig = std::make_unique<AlertRig>(common::MapEnv{}, start, [&](GlowmapSeams& s) {
            s.code = code;
            if (with_bridge) bridge.into(s);
        });
        // A minute old on the rig's clock keeps the scorer check green unless a case replaces or
        // removes the file.
        touch(rig->dir.path() / "magnet_stats.json", start - 60);
    }
    // A boot run: the stamping tick, then one more than 90 s later.
    std::string boot() {
        tick();
        // Half a second past the 90 s that is not yet enough. The checks therefore run at start +
        // 90.5, the instant from which the edge cases count their ages.
        rig->clock.advance(90.5);
        tick();
        return rig->logged.empty() ? "" : rig->logged.back();
    }
    void tick() { _self_test(dock_context(*rig->win), rig->tl().alerts); }
};

}  // namespace

TEST(SelfTest, BootRunAndOpenWindows) {
    SelfTest st(pt(2026, 3, 10, 9, 0));  // a Tuesday
    AlertRig& rig = *st.rig;
    for (int i = 0; i < 4; ++i) {  // 0, 30, 60, 90 s: exactly 90 s is not enough
        st.tick();
        rig.clock.advance(30.0);
        EXPECT_TRUE(rig.logged.empty()) << i;
    }
    EXPECT_TRUE(rig.logged.empty());
    st.tick();  // 120 s
    ASSERT_EQ(rig.logged.size(), 1u);
    EXPECT_EQ(rig.logged[0], "SELF-TEST \xE2\x9C\x85 7/7 green \xE2\x80\x94 desk armed");
    EXPECT_EQ(rig.rows().front(), rig.logged[0]);
    rig.clock.advance(30.0);
    st.tick();
    EXPECT_EQ(rig.logged.size(), 1u);  // the boot run happens once

    // The window includes 6:25:00 and excludes 6:30:00, and runs once a day: 6:26 on the 11th is
    // quiet because 6:25 already ran. The 14th is a Saturday and still runs.
    struct Tick {
        double at;
        bool runs;
    } ticks[] = {{pt(2026, 3, 11, 6, 24, 59), false}, {pt(2026, 3, 11, 6, 25, 0), true},
                 {pt(2026, 3, 11, 6, 26, 0), false},  {pt(2026, 3, 12, 6, 30, 0), false},
                 {pt(2026, 3, 13, 6, 29, 59), true},  {pt(2026, 3, 14, 6, 27, 0), true}};
    for (const Tick& t : ticks) {
        const std::size_t before = rig.logged.size();
        rig.clock.set(t.at);
        // Without a new stamp the scorer would pass a day old by the 13th, and the run would turn
        // cold.
        touch(rig.dir.path() / "magnet_stats.json", t.at - 60);
        st.tick();
        EXPECT_EQ(rig.logged.size() - before, t.runs ? 1u : 0u) << common::local_stamp(t.at);
    }
    EXPECT_EQ(rig.tl().alerts.st_open_day, "2026-03-14");
}

// Instants fixed on the Pacific clock (09:24:59 and 09:25 in New York); the machine zone then
// changes under them and the window must stay New York's.
TEST(SelfTest, TheOpenWindowFollowsNewYorkInEveryMachineZone) {
    const double before = pt(2026, 3, 11, 6, 24, 59), open = pt(2026, 3, 11, 6, 25, 0);
    for (const char* zone : {"America/Los_Angeles", "America/New_York", "UTC"}) {
        SCOPED_TRACE(zone);
        testing_support::LocalZone z(zone);
        // Built after the zone is set, so the rig's own setup runs under that zone too.
        SelfTest st(before);
        st.tick();
        EXPECT_TRUE(st.rig->logged.empty());
        st.rig->clock.set(open);
        st.tick();
        EXPECT_EQ(st.rig->logged.size(), 1u);
    }
}

TEST(SelfTest, AnOpenRunInTheWindowStandsInForTheBootRun) {
    // At 6:27 the first tick is already inside the window, so it runs at once without the 90 s
    // wait.
    SelfTest st(pt(2026, 3, 10, 6, 27));
    st.tick();
    EXPECT_EQ(st.rig->logged.size(), 1u);
    EXPECT_TRUE(st.rig->tl().alerts.st_boot_done);
    // The clock is now 6:29, past the boot delay and still inside the window, so a second line
    // would show that either trigger had fired again.
    st.rig->clock.advance(120.0);
    st.tick();
    EXPECT_EQ(st.rig->logged.size(), 1u);
}

TEST(SelfTest, ChecksAndTheirEdges) {
    struct Case {
        const char* what;
        std::string code;
        std::function<void(SelfTest&)> set;
        std::string want;
    };
    const double t0 = pt(2026, 3, 10, 9, 0);
    // NQ has seven checks, ES and GC six, with one chain instead of two. Ages are cold from the
    // limit on, so a feed of 10.0 s and a book of 30.0 s both fail. A basket that raises leaves
    // the four earlier bridge results standing and adds feed-mod in place of cross: 6 of 7.
    const Case cases[] = {
        {"all green on ES", "ES", [](SelfTest&) {}, "SELF-TEST \xE2\x9C\x85 6/6 green \xE2\x80\x94 desk armed"},
        {"all green on GC at its chain minimum", "GC", [](SelfTest& s) { s.bridge.chain = 40; },
         "SELF-TEST \xE2\x9C\x85 6/6 green \xE2\x80\x94 desk armed"},
        {"ages at their limits", "NQ", [](SelfTest& s) { s.bridge.feed = 10.0; s.bridge.book = 30.0; },
         "SELF-TEST \xE2\x9A\xA0 5/7 \xE2\x80\x94 cold: feed, book"},
        {"bridge not started", "NQ", [](SelfTest& s) { s.bridge.feed.reset(); s.bridge.book.reset(); },
         "SELF-TEST \xE2\x9A\xA0 5/7 \xE2\x80\x94 cold: feed, book"},
        {"short chains and one root", "NQ", [](SelfTest& s) { s.bridge.chain = 99; s.bridge.chain2 = 49; s.bridge.roots = 1; },
         "SELF-TEST \xE2\x9A\xA0 4/7 \xE2\x80\x94 cold: NQ-chain, ES-chain, cross"},
        {"the basket raises after the chains", "NQ", [](SelfTest& s) { s.bridge.cross_throws = true; },
         "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: feed-mod"},
        {"scorer exactly a day old", "NQ",
         [&](SelfTest& s) { touch(s.rig->dir.path() / "magnet_stats.json", t0 + 90.5 - 86400.0); },
         "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: scorer"},
        {"scorer from the future", "NQ", [&](SelfTest& s) { touch(s.rig->dir.path() / "magnet_stats.json", t0 + 500); },
         "SELF-TEST \xE2\x9C\x85 7/7 green \xE2\x80\x94 desk armed"},
        {"no scorer file", "NQ", [](SelfTest& s) { std::filesystem::remove(s.rig->dir.path() / "magnet_stats.json"); },
         "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: scorer"},
        {"stage errors exactly 1800 s old", "NQ", [&](SelfTest& s) { touch(s.rig->dir.path() / "magnet_err.txt", t0 + 90.5 - 1800); },
         "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: stages"},
        {"stage errors 1801 s old", "NQ", [&](SelfTest& s) { touch(s.rig->dir.path() / "magnet_err.txt", t0 + 90.5 - 1801); },
         "SELF-TEST \xE2\x9C\x85 7/7 green \xE2\x80\x94 desk armed"},
        {"stage errors from the future", "NQ", [&](SelfTest& s) { touch(s.rig->dir.path() / "magnet_err.txt", t0 + 900); },
         "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: stages"},
        {"an error file whose time cannot be read", "NQ",
         [](SelfTest& s) { std::filesystem::create_symlink("magnet_err.txt", s.rig->dir.path() / "magnet_err.txt"); },
         "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: stages"},
    };
    for (const Case& c : cases) {
        SelfTest st(t0, c.code);
        // Applied after the constructor, so a case can override the fresh scorer file and the
        // default answers.
        c.set(st);
        EXPECT_EQ(st.boot(), c.want) << c.what;
    }
    // With no bridge functions the five bridge checks shrink to one cold feed-mod, leaving scorer
    // and stages green: 2 of 3.
    SelfTest no_module(t0, "NQ", false);
    EXPECT_EQ(no_module.boot(), "SELF-TEST \xE2\x9A\xA0 2/3 \xE2\x80\x94 cold: feed-mod");
}

TEST(SelfTest, AColdRunSoundsOnWeekdaysOnly) {
    // Made before the desks, so that it is there to catch a tone from any of them.
    ToneRecorder rec;
    SelfTest sat(pt(2026, 3, 14, 9, 0));  // a Saturday
    sat.bridge.roots = 0;
    EXPECT_EQ(sat.boot(), "SELF-TEST \xE2\x9A\xA0 6/7 \xE2\x80\x94 cold: cross");
    EXPECT_EQ(sat.rig->rows().front(), sat.rig->logged.back());
    SelfTest green(pt(2026, 3, 10, 9, 0));
    green.boot();  // all green: no tone either
    // Has to come before the cold Tuesday run, whose tone would otherwise satisfy the wait.
    EXPECT_FALSE(rec.wait_started(1, 0.1));
    SelfTest tue(pt(2026, 3, 10, 9, 0));
    tue.bridge.roots = 0;
    tue.boot();
    ASSERT_TRUE(rec.wait_played(1));
    // The whole list is compared, so one extra tone from the Saturday or the green run would fail
    // too.
    EXPECT_EQ(rec.played(), (std::vector<alert_tone::Sequence>{tone_of("econ")}));
}
