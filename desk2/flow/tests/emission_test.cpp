/*
 * Checks what the fast emission, the bar stage and the trust loader produce, by calling the core's
 * methods directly on one thread. The emission tests compare the meters, series and strip records;
 * the bar tests push bars into the client, run _tick_bars and look at the caches, the engines and
 * the events log. Where a state or statistics file is needed, the core is made first, because its
 * settings give the path. Unreadable, piped or oversized files must lead to an empty record or a
 * fresh start, not to a failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/json_cache.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2_testing::CoreRig;
using testing_support::read_text;
using testing_support::write_text;

// A VPIN state of the clock's Eastern day holding `today` readings 0, 1, ..., n-1 (shuffled).
common::JsonDocument vpin_state(const CoreRig& rig, int n, std::optional<common::CivilDate> day = std::nullopt) {
    // 7919 is prime, so i * 7919 mod n hits each of 0 .. n - 1 once unless n is a multiple of it:
    // n = 30 starts 0, 29, 28. A percentile taken without sorting would give a wrong reading.
    microflow::VpinState st;
    // Dated by the clock's own day the state counts as same-day on restore; passing day makes it
    // another day's.
    st.day = day ? *day : microflow::_et_date(rig.clock.now(), rig.clock);
    st.V = 1000.0;
    st.last_t = rig.clock.now() - 120.0;
    for (int i = 0; i < 60; ++i) st.buckets.push_back(0.3);
    // Readings are shares of a bucket's volume: 0 .. (n - 1) / n, shuffled.
    for (int i = 0; i < n; ++i) st.today.push_back(static_cast<double>((i * 7919) % n) / n);
    common::JsonDocument d;
    d.CopyFrom(st.to_json(d.GetAllocator()), d.GetAllocator());
    return d;
}

TEST(Emission, EmptyEnginesSendNullsAndEmptySeries) {
    CoreRig rig;
    auto core = rig.make();
    // One call sends the three records in this order. With no data most meters are unset rather
    // than zero, so a reader can tell no reading from a reading of 0; the book count and the
    // strip's tide pair are plain zeros.
    core->_emit_fast(rig.clock.now());
    ASSERT_EQ(rig.rec.order, (std::vector<std::string>{"meters", "series", "strip"}));
    const auto& m = *rig.rec.meters[0];
    EXPECT_FALSE(m.ofi_int || m.ofi_z || m.ofi_beta || m.ofi_r2 || m.ofi_pairs);
    EXPECT_FALSE(m.micro || m.prem || m.imb || m.spread || m.lam100 || m.lam_pctl);
    EXPECT_FALSE(m.vpin || m.vpin_pctl || m.V || m.vpin_fill);
    EXPECT_TRUE(m.hawkes.empty());
    EXPECT_TRUE(m.sweep.empty());
    EXPECT_EQ(m.book_n, 0);
    const auto& s = *rig.rec.series[0];
    EXPECT_TRUE(s.ofi.empty() && s.prem.empty() && s.vpin.empty() && s.hawkes.empty() && s.px.empty() && s.tide.empty());
    EXPECT_FALSE(s.vpin_p95);
    const auto& st = *rig.rec.strips[0];
    EXPECT_FALSE(st.connected);
    EXPECT_FALSE(st.px);
    EXPECT_EQ(st.tide_cum, 0.0);
    EXPECT_EQ(st.tide_n, 0);
}

class BrokenFeedAge : public tarsel2::FlowCore {
public:
    using FlowCore::FlowCore;

protected:
    std::optional<double> read_feed_age() override { throw std::runtime_error("feed down"); }
};

TEST(Emission, AFailingAccessorEndsItBeforeTheFirstRecord) {
    CoreRig rig;
    auto core = rig.make<BrokenFeedAge>();
    EXPECT_THROW(core->_emit_fast(rig.clock.now()), std::runtime_error);
    EXPECT_TRUE(rig.rec.order.empty());  // the meters need the age, the others come after them
}

TEST(Emission, NinetyFifthPercentileOfTheDay) {
    const struct {
        int n;
        // At 29 readings there is no percentile yet. From 30 on the expected value is the sorted
        // reading at index floor(0.95 * (n - 1)): n = 30 gives floor(27.55) = 27 and so 27 / 30, n
        // = 100 gives 94, n = 3000 gives 2849.
        std::optional<double> p95;
    } cases[] = {{29, std::nullopt}, {30, 27.0 / 30}, {100, 94.0 / 100}, {3000, 2849.0 / 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        CoreRig rig;
        auto core = rig.make();
        const auto d = vpin_state(rig, c.n);
        ASSERT_TRUE(core->eng.vpin.restore(&d, rig.clock.now()));
        core->_emit_fast(rig.clock.now());
        EXPECT_EQ(rig.rec.series[0]->vpin_p95, c.p95);
        // The strip's percentile is the meters' of the same second.
        EXPECT_EQ(rig.rec.strips[0]->vpin_pctl, rig.rec.meters[0]->vpin_pctl);
    }
}

TEST(Emission, StripCarriesACopyOfTheChips) {
    CoreRig rig;
    auto core = rig.make();
    core->handoff.integ_chips = {{"book", "ok", "BOOK ok", ""}};
    core->_emit_fast(rig.clock.now());
    // Changed after the emission: a strip that pointed into handoff would now read "bad".
    core->handoff.integ_chips[0].level = "bad";
    EXPECT_EQ(rig.rec.strips[0]->integ.at(0).level, "ok");
}

// ---- bar stage ------------------------------------------------------------------------------------

struct BarRig : CoreRig {
    // n one-minute bars ending with the forming one at the clock's minute.
    void bars(int n) {
        // Bar times are whole minutes counted back from the clock's current one: n = 3 gives t_end
        // - 120, t_end - 60 and t_end. With n = 0 only bars_end goes out.
        const double t_end = std::floor(clock.now() / 60.0) * 60.0;
        for (int i = 0; i < n; ++i) {
            const double t = t_end - 60.0 * (n - 1 - i);
            const double o = 21000.0 + i;
            // bv varies between 150 and 249 against a fixed sv of 150, so their difference changes
            // from bar to bar; a regression on a constant one would have no spread to work with.
            line(R"({"type":"bar","t":)" + std::to_string(t) + R"(,"o":)" + std::to_string(o) + R"(,"h":)" +
                 std::to_string(o + 2) + R"(,"l":)" + std::to_string(o - 1) + R"(,"c":)" + std::to_string(o + 1) +
                 R"(,"v":400,"bv":)" + std::to_string(150 + (i * 37) % 100) + R"(,"sv":150})");
        }
        line(R"({"type":"bars_end"})");
    }
};

TEST(BarStage, NothingBeforeACompletedBar) {
    for (int n : {0, 1}) {
        BarRig rig;
        auto core = rig.make();
        // A valid state lies ready, yet neither no bar nor a single forming one lets the boot run,
        // and the restore waits for the boot.
        write_text(core->settings.VPIN_STATE, common::to_json(vpin_state(rig, 40)));
        rig.bars(n);
        core->_tick_bars(rig.clock.now());
        EXPECT_FALSE(core->series.bars_boot);
        EXPECT_TRUE(core->series.tb_cache.empty());
        EXPECT_EQ(read_text(core->settings.EVENTS_LOG), "");  // no resume attempt
    }
}

TEST(BarStage, BootFeedsTheWholeHistoryThenTheTail) {
    BarRig rig;
    auto core = rig.make();
    rig.bars(90);
    core->_tick_bars(rig.clock.now());
    EXPECT_TRUE(core->series.bars_boot);
    EXPECT_EQ(core->series.tb_cache.size(), 90u);
    EXPECT_FALSE(core->eng.kyle.snapshot().empty());
    // The second run takes a tail of 40 bars in place of the 90. No bar is fed in between, so the
    // check on the last bar's time relies on the 15 s staying within the clock's minute.
    rig.clock.advance(15.0);
    core->_tick_bars(rig.clock.now());
    EXPECT_EQ(core->series.tb_cache.size(), 40u);
    EXPECT_EQ(core->series.tb_cache.back().t, std::floor(rig.clock.now() / 60.0) * 60.0);
}

TEST(BarStage, ResumesOnlyASameDayStateAndNotUnderNoLog) {
    const struct {
        const char* name;
        int state;  // 0 none, 1 same day, 2 other day, 3 corrupt
        bool no_log;
        bool restored;
    } cases[] = {{"same day", 1, false, true},  {"other day", 2, false, false}, {"corrupt", 3, false, false},
                 {"missing", 0, false, false},  {"no log", 1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarRig rig;
        auto core = rig.make(c.no_log);
        if (c.state == 1) write_text(core->settings.VPIN_STATE, common::to_json(vpin_state(rig, 40)));
        if (c.state == 2)
            write_text(core->settings.VPIN_STATE, common::to_json(vpin_state(rig, 40, common::CivilDate{2001, 1, 2})));
        if (c.state == 3) write_text(core->settings.VPIN_STATE, "{\"day\": ");
        rig.bars(10);
        core->_tick_bars(rig.clock.now());
        EXPECT_TRUE(core->series.bars_boot);
        const std::string log = read_text(core->settings.EVENTS_LOG);
        EXPECT_EQ(log.find("vpin state restored (same-day)") != std::string::npos, c.restored) << log;
        // At least 40, not exactly: the bars fed on boot may add readings to the 40 restored ones,
        // while ten bars alone stay below 40.
        EXPECT_EQ(core->eng.vpin.today().size() >= 40u, c.restored);
    }
}

TEST(BarStage, TrustReloadPassesTheFileOnOrAnEmptyRecord) {
    CoreRig rig;
    auto core = rig.make();
    // The file cache reads a file again when its modification time moves: each version gets a
    // time of its own, as a scorer writing it minutes apart would give it.
    auto file_time = std::filesystem::file_time_type::clock::now();
    // Stamps go up by 10 s a version, so two versions differ even when the writes fall within the
    // file system's time resolution.
    const auto write_version = [&](const std::string& text) {
        write_text(core->settings.STATS_JSON, text);
        file_time += std::chrono::seconds(10);
        std::filesystem::last_write_time(core->settings.STATS_JSON, file_time);
    };
    // No file yet: the load still sends a record, with an empty object. The four loads thus give
    // four records, for a missing, a valid, a truncated and an array document.
    core->_load_trust();
    write_version(R"({"generated": "2026-12-27", "ofi": {"n": 3}})");
    core->_load_trust();
    write_version(R"({"generated": )");
    core->_load_trust();
    write_version("[1, 2]");
    core->_load_trust();
    ASSERT_EQ(rig.rec.trust.size(), 4u);
    EXPECT_EQ(rig.rec.trust[0]->doc.MemberCount(), 0u);
    EXPECT_EQ(common::get_string(rig.rec.trust[1]->doc, "generated"), "2026-12-27");
    EXPECT_TRUE(rig.rec.trust[2]->doc.IsObject());
    EXPECT_EQ(rig.rec.trust[2]->doc.MemberCount(), 0u);
    EXPECT_EQ(rig.rec.trust[3]->doc.MemberCount(), 0u);
}

// A 100,000-deep file (200 KB) in place of each file the core reads: no crash, nothing taken.
TEST(BarStage, DeepFilesAreUnreadableNotACrash) {
    const std::string deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    BarRig rig;
    auto core = rig.make();
    write_text(core->settings.STATS_JSON, deep);
    write_text(core->settings.ENGINE_STATE, deep);
    write_text(core->settings.VPIN_STATE, deep);
    core->_load_trust();
    core->_restore_checkpoint();
    // The VPIN state is read when the bar stage boots, so bars must arrive before its file is
    // tried.
    rig.bars(10);
    core->_tick_bars(rig.clock.now());
    ASSERT_EQ(rig.rec.trust.size(), 1u);
    EXPECT_EQ(rig.rec.trust[0]->doc.MemberCount(), 0u);
    EXPECT_EQ(rig.rec.trust[0]->refused.rfind("unreadable: flow_desk_stats.json (invalid JSON at offset ", 0), 0u)
        << rig.rec.trust[0]->refused;
    EXPECT_EQ(read_text(core->settings.EVENTS_LOG).find("restored"), std::string::npos) << read_text(core->settings.EVENTS_LOG);
}

#ifndef _WIN32
// A pipe nobody writes in place of each file the core reads: every read gives up at once (a
// plain open would hold the worker for good) and the trust row says why.
TEST(BarStage, PipesInPlaceOfFilesAreRefusedAtOnce) {
    BarRig rig;
    auto core = rig.make();
    for (const auto* p : {&core->settings.STATS_JSON, &core->settings.ENGINE_STATE, &core->settings.VPIN_STATE})
        ASSERT_EQ(::mkfifo(p->c_str(), 0600), 0);
    core->_load_trust();
    core->_restore_checkpoint();
    rig.bars(10);
    core->_tick_bars(rig.clock.now());
    // A refusal still sends a record, with the reason in refused.
    ASSERT_EQ(rig.rec.trust.size(), 1u);
    EXPECT_EQ(rig.rec.trust[0]->refused,
              "unreadable: flow_desk_stats.json (not a regular file)");
    EXPECT_TRUE(std::filesystem::is_fifo(core->settings.ENGINE_STATE)) << "only an oversized file is set aside";
}
#endif

// An own state file over its cap is never read whole: set aside, told once, the next start clean.
TEST(BarStage, OversizedOwnStateIsSetAsideAndToldOnce) {
    BarRig rig;
    auto core = rig.make();
    write_text(core->settings.ENGINE_STATE, "{");
    // The file grows from one byte to 300 MB without being filled by hand; 300u << 20 is
    // 314,572,800 and still fits 32 bits.
    std::filesystem::resize_file(core->settings.ENGINE_STATE, 300u << 20);  // sparse
    write_text(core->settings.VPIN_STATE, "{");
    std::filesystem::resize_file(core->settings.VPIN_STATE, 210u << 20);
    core->_restore_checkpoint();
    // The second call finds the name free, as the first moved the file away, so the log tells of
    // it once.
    core->_restore_checkpoint();
    rig.bars(10);
    core->_tick_bars(rig.clock.now());
    const std::string log = read_text(core->settings.EVENTS_LOG);
    EXPECT_NE(log.find("KEPT unreadable t2_engines.json as t2_engines.json.unreadable: t2_engines.json is 300 MB, "
                       "over its 4 MB cap: not read"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("KEPT unreadable vpin_state.json as vpin_state.json.unreadable: vpin_state.json is 210 MB"),
              std::string::npos)
        << log;
    std::size_t told = 0;
    for (auto at = log.find("KEPT"); at != std::string::npos; at = log.find("KEPT", at + 1)) ++told;
    EXPECT_EQ(told, 2u) << "each told once: " << log;
    // The old name must be free for the next checkpoint, and the moved file keeps its full size:
    // nothing was cut.
    EXPECT_FALSE(std::filesystem::exists(core->settings.ENGINE_STATE));
    EXPECT_EQ(std::filesystem::file_size(core->settings.DIR / "t2_engines.json.unreadable"), 300u << 20);
}

TEST(BarStage, TrustFileOverItsCapIsRefusedWithItsSize) {
    CoreRig rig;
    auto core = rig.make();
    // A valid load comes first so that the cache holds a good document; the refusal after it must
    // send an empty one, not the cached ofi.
    write_text(core->settings.STATS_JSON, R"({"ofi": {"n": 3}})");
    core->_load_trust();
    // One byte over the 16 MB cap is told as 17 MB: the size is rounded up, so the message does
    // not read 16 MB over a 16 MB cap.
    std::filesystem::resize_file(core->settings.STATS_JSON, common::JSON_FILE_CAP + 1);
    core->_load_trust();
    ASSERT_EQ(rig.rec.trust.size(), 2u);
    EXPECT_TRUE(rig.rec.trust[0]->doc.HasMember("ofi"));
    EXPECT_FALSE(rig.rec.trust[0]->doc.HasMember("_mt"));  // the cache's own stamp stays in the cache
    EXPECT_EQ(rig.rec.trust[1]->doc.MemberCount(), 0u);
    EXPECT_EQ(rig.rec.trust[1]->refused, "flow_desk_stats.json is 17 MB, over its 16 MB cap: not read");
}

}  // namespace
