/*
 * Checks the status heartbeat: its text, the nearest barrier it carries and how its file is
 * replaced on disk. heartbeat_text turns a filled record into one line of JSON, barrier_next picks
 * the one board row to report, and _write_status gathers a core's readings and writes them out.
 * The first two tests work on values built by hand; the others go through a core and read the file
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <system_error>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2::BarrierNext;
using tarsel2_testing::CoreRig;
using touch_odds::BarrierBoardView;
using touch_odds::BoardRow;
using touch_odds::LevelOdds;

TEST(Heartbeat, GoldenText) {
    // Compared byte for byte: unset readings become null, a NaN stays a bare NaN (which strict
    // JSON parsers refuse), whole doubles keep their .0, and mode appears though no field here
    // sets it.
    tarsel2::StatusHeartbeat h;
    h.ts = "09:31:07";
    h.feed_age_s = 12.3;
    h.px = 21000.25;
    h.book_n = 40;
    h.lv_src = "OWN";
    h.signals.epoch = 1700000000.5;
    h.signals.ofi_z = NAN;
    h.signals.burst = "BUY";
    h.signals.resil = "FAST";
    h.signals.tide_cum = -12.5;
    h.signals.tide_n = 3;
    h.signals.barrier_next = BarrierNext{"call_wall", 21010.0, 9.75, 64.0, false, 40};
    EXPECT_EQ(tarsel2::heartbeat_text(h),
              "{\"ts\": \"09:31:07\", \"feed_age_s\": 12.3, \"book_age_s\": null, \"px\": 21000.25, \"book_n\": 40, "
              "\"lv_src\": \"OWN\", \"mode\": \"flowdesk\", \"signals\": {\"epoch\": 1700000000.5, \"ofi_z\": NaN, "
              "\"vpin_pctl\": null, \"burst\": \"BUY\", \"resil\": \"FAST\", \"resil_age_min\": null, \"tide_cum\": -12.5, "
              "\"tide_n\": 3, \"barrier_next\": {\"key\": \"call_wall\", \"px\": 21010.0, \"dist\": 9.75, \"q\": 64.0, "
              "\"no_read\": false, \"n\": 40}}}");
}

BoardRow row(const char* key, double dist, std::optional<LevelOdds> odds = std::nullopt) {
    // px follows from dist, which is signed: positive above 21000, negative below.
    BoardRow r;
    r.key = key;
    r.px = 21000.0 + dist;
    r.dist = dist;
    r.odds = std::move(odds);
    return r;
}

TEST(Heartbeat, NearestBarrierAndItsOdds) {
    const auto view = [](std::vector<BoardRow> above, std::vector<BoardRow> below) {
        return std::optional<BarrierBoardView>(BarrierBoardView{std::move(above), std::move(below), "", ""});
    };
    // At 4 and -4 the tie goes to the row above. A distance of 0 loses to -3.5 on the other side,
    // yet the row above is still given when both are 0.
    const struct {
        const char* name;
        std::optional<BarrierBoardView> v;
        std::optional<std::string> key;
    } cases[] = {
        {"no view", std::nullopt, std::nullopt},
        {"empty view", view({}, {}), std::nullopt},
        {"4 above, -4 below", view({row("call_wall", 4.0)}, {row("put_wall", -4.0)}), "call_wall"},
        {"0 above, -3.5 below", view({row("flip", 0.0)}, {row("put_wall", -3.5)}), "put_wall"},
        {"both zero", view({row("flip", 0.0)}, {row("hvl", 0.0)}), "flip"},
        {"below only", view({}, {row("hvl", -12.0)}), "hvl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = tarsel2::barrier_next(c.v);
        EXPECT_EQ(b.has_value(), c.key.has_value());
        if (b) {
            EXPECT_EQ(b->key, *c.key);
        }
    }
    LevelOdds both;
    both.pct = 71.0;
    both.shrunk = 64.0;
    both.no_read = true;
    both.n = 40;
    LevelOdds pct_only;
    pct_only.pct = 71.0;
    pct_only.n = 12;
    // q is shrunk where there is one and pct otherwise: 64 over 71 in the first case, 71 in the
    // second. A row without odds still gives a barrier, with q and n empty and no_read false.
    const struct {
        std::optional<LevelOdds> odds;
        std::optional<double> q;
        bool no_read;
        std::optional<std::int64_t> n;
    } odds_cases[] = {{both, 64.0, true, 40}, {pct_only, 71.0, false, 12}, {std::nullopt, std::nullopt, false, std::nullopt}};
    for (const auto& c : odds_cases) {
        const auto b = tarsel2::barrier_next(view({row("call_wall", 4.0, c.odds)}, {}));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->q, c.q);
        EXPECT_EQ(b->no_read, c.no_read);
        EXPECT_EQ(b->n, c.n);
    }
}

TEST(Heartbeat, WrittenFromTheReadingsUnderEitherName) {
    for (const bool no_log : {false, true}) {
        CoreRig rig;
        rig.clock.advance(12.34);  // the silent bridge's age counts from the client's start
        auto core = rig.make(no_log);
        rig.client->start();
        core->_write_status();
        const auto path = core->settings.STATUS_JSON;
        EXPECT_EQ(path.filename(), no_log ? "tarsel2_status.nolog.json" : "tarsel2_status.json");
        const std::string text = testing_support::read_text(path);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        const auto d = common::parse_json(text);
        // 12.34 s is written as 12.3: the age keeps one decimal, while epoch must come back equal
        // to the clock's full value.
        EXPECT_EQ(common::get_number(d, "feed_age_s"), 12.3);
        EXPECT_EQ(common::get_string(d, "lv_src"), "STALE");
        EXPECT_EQ(common::get_string(d, "mode"), "flowdesk");
        const auto& sig = common::get_object(d, "signals");
        EXPECT_EQ(common::get_string(sig, "burst"), "");
        EXPECT_EQ(common::member(sig, "barrier_next"), nullptr);
        EXPECT_EQ(common::get_number(sig, "epoch"), rig.clock.now());
        EXPECT_EQ(common::get_number(sig, "tide_cum"), 0.0);
        // Nothing but the heartbeat in the directory: no temporary left behind.
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(rig.reg.DATA_DIR))
            files += e.path().extension() == ".tmp";
        EXPECT_EQ(files, 0);
    }
}

}  // namespace

namespace {

TEST(Heartbeat, AMockDeskLeavesTheLiveFileAlone) {
    CoreRig rig;
    auto live = rig.make();
    live->_write_status();
    const std::string before = testing_support::read_text(live->settings.STATUS_JSON);
    auto mock = rig.make(true);
    // The clock moves so that the two heartbeats differ: had the mock written to the live path,
    // the text there could not equal before.
    rig.clock.advance(20.0);
    mock->_write_status();
    EXPECT_EQ(testing_support::read_text(live->settings.STATUS_JSON), before);
    EXPECT_NE(mock->settings.STATUS_JSON, live->settings.STATUS_JSON);
    EXPECT_TRUE(std::filesystem::exists(mock->settings.STATUS_JSON));
}

}  // namespace

namespace {

TEST(Heartbeat, ARefusedReplacementIsTriedOnceMoreAfterATenthOfASecond) {
    const auto refused = std::make_error_code(std::errc::permission_denied);
    const auto broken = std::make_error_code(std::errc::io_error);
    const struct {
        const char* name;
        std::vector<std::error_code> fails;  // the writer's answers before it writes
        int calls;
        bool written;
        double slept;
    } cases[] = {
        {"written at once", {}, 1, true, 0.0},
        {"refused once", {refused}, 2, true, 0.1},
        {"refused twice", {refused, refused}, 2, false, 0.1},
        {"another error", {broken}, 1, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreRig rig;
        int calls = 0;
        auto seams = rig.seams();
        seams.status_writer = [&](const std::filesystem::path& p, std::string_view text) {
            // calls is raised before the index is taken, so the first call throws fails[0]; once
            // the list is used up the text is written for real.
            if (calls++ < static_cast<int>(c.fails.size())) throw std::system_error(c.fails[calls - 1], "rename");
            common::atomic_write(p, text);
        };
        tarsel2::FlowCore core(rig.settings(), rig.db, seams, {});
        // A known old text shows whether a replacement took place, since no heartbeat equals it.
        testing_support::write_text(core.settings.STATUS_JSON, "old");
        const double t0 = rig.clock.monotonic();
        // Permission denied gets one more try 0.1 s later, an I/O error none. After the last
        // failure the old file stays and the throw goes no further than this call.
        core._write_status();  // never throws
        EXPECT_EQ(calls, c.calls);
        // The pause goes through the fake clock, so its monotonic time moves by that much and the
        // test need not wait.
        EXPECT_NEAR(rig.clock.monotonic() - t0, c.slept, 1e-9);
        const std::string text = testing_support::read_text(core.settings.STATUS_JSON);
        EXPECT_EQ(text != "old", c.written);
    }
}

}  // namespace
