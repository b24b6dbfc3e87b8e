// Desk 2's heartbeat and the trust ledger, written with their mtimes into a temp directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "common/file_open.h"
#include "common/json_cache.h"
#include "desk1/analytics/handshake.h"
#include "testing/temp_dir.h"

namespace gex_glowmap {
namespace {

// Samples the heartbeat and ledger files of desk 2 through sample_t2, with chosen contents, file
// times and clock readings. Each sample passes in the previous result and replaces it with a new
// one, which is how a good ledger survives a bad file. The heartbeat is judged anew at each
// sample, by file time and by the epoch inside it. The ledger is reloaded only after an interval
// counted from stats_t, so tests must move now before a changed ledger can show.
struct T2Rig {
    testing_support::TempDir dir{"tarsel-t2-tests"};
    std::shared_ptr<const FlowDeskSignals> sig;
    std::optional<double> stats_t;
    double now = 1'800'000'000.0;

    void write(const char* name, const std::string& text, double mtime) {
        const auto p = dir.path() / name;
        // The stream is a temporary that closes at the end of this statement. The file time has to
        // be set after that, or the write would overwrite it.
        std::ofstream(p, std::ios::binary) << text;
        const auto sys = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(mtime)));
        std::filesystem::last_write_time(p, std::chrono::file_clock::from_sys(sys));
    }
    void heartbeat(double mtime, double epoch) {
        write(T2_STATUS_FILE, R"({"ts":"x","signals":{"resil":0.7,"epoch":)" + std::to_string(epoch) + "}}", mtime);
    }
    // The second time argument runs 1000 s behind now, so a ledger stamp taken from the wrong
    // clock would show up in the checks.
    void sample() { sig = sample_t2(dir.path(), now, now - 1000.0, sig, stats_t); }
    std::string stats_text() const { return sig->stats ? common::to_json(*sig->stats) : "{}"; }
};

TEST(DeskTwoHandshake, HeartbeatFreshnessOnMtimeAndEpoch) {
    T2Rig r;
    r.sample();
    ASSERT_TRUE(r.sig);
    EXPECT_FALSE(r.sig->sig) << "desk 2 never started";

    r.heartbeat(r.now - 89.0, r.now - 5.0);
    r.sample();
    ASSERT_TRUE(r.sig->sig);
    EXPECT_DOUBLE_EQ(common::get_number(*r.sig->sig, "resil"), 0.7);
    // Confirms that the file system kept the time set by hand, since the 90 s limit is tested to
    // the second.
    EXPECT_NEAR(common::file_mtime(r.dir.path() / T2_STATUS_FILE), r.now - 89.0, 1e-3);

    r.heartbeat(r.now - 90.0, r.now - 5.0);
    r.sample();
    EXPECT_FALSE(r.sig->sig) << "exactly 90 s is stale";

    // Both ages must be under 90 s: the file is 1 s old here, but its epoch is not recent enough.
    r.heartbeat(r.now - 1.0, r.now - 90.0);
    r.sample();
    EXPECT_FALSE(r.sig->sig) << "a fresh file with an old epoch";
    // An epoch ahead of now gives a negative age, which passes the limit.
    r.heartbeat(r.now - 1.0, r.now + 500.0);
    r.sample();
    EXPECT_TRUE(r.sig->sig) << "an epoch in the future";

    const auto kept = r.sig;
    // In turn: no signals, empty signals, no epoch, no JSON at all, and an epoch that is not a
    // number. The file time is fresh throughout, so the contents alone decide.
    for (const char* text : {R"({"ts":"x"})", R"({"signals":{}})", R"({"signals":{"resil":1}})", "not json",
                             R"({"signals":{"epoch":"soon"}})"}) {
        r.write(T2_STATUS_FILE, text, r.now - 1.0);
        r.sample();
        EXPECT_FALSE(r.sig->sig) << text;
    }
    EXPECT_TRUE(kept->sig) << "an earlier sample is never changed";
}

TEST(DeskTwoHandshake, TrustLedgerReloads) {
    T2Rig r;
    r.sample();
    // The load time is stamped even though there is no file to load.
    EXPECT_EQ(r.stats_t, r.now - 1000.0);
    EXPECT_FALSE(r.sig->stats) << "missing: an empty mapping";

    r.now += 1.0;
    // An empty ledger does not start the 300 s wait, so each further sample tries again, one
    // second later in this test.
    r.write(T2_STATS_FILE, "{}", r.now);
    r.sample();
    EXPECT_EQ(r.stats_t, r.now - 1000.0) << "retried while empty";
    r.now += 1.0;
    r.write(T2_STATS_FILE, R"({"burst":{"n":4}})", r.now);
    r.sample();
    EXPECT_EQ(r.stats_text(), R"({"burst": {"n": 4}})");
    const double loaded = r.now;

    // The file changes at once, but the next samples keep the old contents until more than 300 s
    // have passed since the load.
    r.write(T2_STATS_FILE, R"({"ofi":{"n":9}})", r.now);
    r.now = loaded + 300.0;
    r.sample();
    EXPECT_EQ(*r.stats_t, loaded - 1000.0) << "exactly 300 s does not reload";
    EXPECT_EQ(r.stats_text(), R"({"burst": {"n": 4}})");
    r.now = loaded + 300.5;
    r.sample();
    EXPECT_EQ(r.stats_text(), R"({"ofi": {"n": 9}})");

    r.write(T2_STATS_FILE, R"({"ofi":)", r.now);
    // 301 s later a reload is due, so the cut-off text really is read before the old ledger is
    // kept.
    r.now += 301.0;
    r.sample();
    EXPECT_EQ(r.stats_text(), R"({"ofi": {"n": 9}})") << "a malformed ledger keeps the good one";
}

// Files desk 2 would never write: 100,000 deep (200 KB) or over the cap. Unread, no crash, the
// good record kept.
TEST(DeskTwoHandshake, DeepOrHugeFilesAreUnreadable) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    T2Rig r;
    r.write(T2_STATS_FILE, R"({"ofi":{"n":9}})", r.now);
    r.heartbeat(r.now - 1.0, r.now - 1.0);
    r.sample();
    ASSERT_TRUE(r.sig->sig);
    for (const std::string& text : {R"({"signals": )" + deep + "}", R"({"signals": {"epoch": 1, "x": )" + deep + "}}"}) {
        r.write(T2_STATUS_FILE, text, r.now - 1.0);
        r.write(T2_STATS_FILE, R"({"ofi": )" + deep + "}", r.now);
        // Moves past the 300 s wait; otherwise the old ledger would stay simply because nothing
        // had been read.
        r.now += 301.0;
        r.sample();
        EXPECT_FALSE(r.sig->sig);
        EXPECT_EQ(r.stats_text(), R"({"ofi": {"n": 9}})");
    }
    r.write(T2_STATS_FILE, "{}", r.now);
    // Grows the file to one byte over the cap, so its size is what rules it out although it starts
    // with a valid empty object.
    std::filesystem::resize_file(r.dir.path() / T2_STATS_FILE, common::JSON_FILE_CAP + 1);
    r.now += 301.0;
    r.sample();
    EXPECT_EQ(r.stats_text(), R"({"ofi": {"n": 9}})");
}

// The bytes the flow desk writes: one line, ", " and ": " separators, a bare NaN token.
TEST(DeskTwoHandshake, TheFlowDesksOwnLineIsReadAndItsMockFileNever) {
    T2Rig r;
    const std::string line =
        R"({"ts": "09:31:07", "feed_age_s": 0.2, "book_age_s": null, "px": 21000.25, "book_n": 40, "lv_src": "OWN", )"
        R"("mode": "flowdesk", "signals": {"epoch": )" + std::to_string(r.now - 3.0) +
        R"(, "ofi_z": NaN, "vpin_pctl": 71.5, "burst": "", "resil": "FAST", "resil_age_min": null, "tide_cum": -12.5, )"
        R"("tide_n": 3, "barrier_next": {"key": "call_wall", "px": 21010.0, "dist": 9.75, "q": 64.0, "no_read": false, "n": 40}}})";
    // The contents and the age are good, so only the file name keeps this heartbeat from being
    // read.
    r.write("tarsel2_status.nolog.json", line, r.now - 3.0);
    r.sample();
    EXPECT_FALSE(r.sig->sig) << "a mock or self-test desk's heartbeat is not desk 2's read";
    r.write(T2_STATUS_FILE, line, r.now - 3.0);
    r.sample();
    ASSERT_TRUE(r.sig->sig);
    // A bare NaN is not standard JSON, yet it must come back as a NaN number without spoiling the
    // rest of the line.
    EXPECT_TRUE(std::isnan(common::get_number(*r.sig->sig, "ofi_z")));
    EXPECT_EQ(common::get_string(*r.sig->sig, "resil"), "FAST");
    EXPECT_EQ(common::get_number(common::get_object(*r.sig->sig, "barrier_next"), "q"), 64.0);
}

}  // namespace
}  // namespace gex_glowmap
