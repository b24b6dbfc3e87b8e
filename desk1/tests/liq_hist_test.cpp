#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "desk1/book/liq_hist.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap::book;

namespace {

LiquiditySnapshot snap_value(double t, std::size_t levels, double base = 20000.0) {
    LiquiditySnapshot s;
    s.t = t;
    for (std::size_t i = 0; i < levels; ++i) {
        s.prices.push_back(base + 0.25 * static_cast<double>(i));
        s.sizes.push_back(1.0 + static_cast<double>(i % 7));
    }
    return s;
}

SnapshotPtr snap(double t, std::size_t levels, double base = 20000.0) {
    return std::make_shared<const LiquiditySnapshot>(snap_value(t, levels, base));
}

// The snapshots' values, to compare histories by content.
std::vector<LiquiditySnapshot> values(const std::vector<SnapshotPtr>& h) {
    std::vector<LiquiditySnapshot> out;
    for (const auto& p : h) out.push_back(*p);
    return out;
}

std::vector<double> times(const LiqHistory& h) {
    std::vector<double> out;
    for (const auto& s : h) out.push_back(s->t);
    return out;
}

constexpr double NOW = 1.8e9;
using fs_path = std::filesystem::path;

}  // namespace

TEST(LiqHist, EverySnapshotReadsBackAsWritten) {
    LiquiditySnapshot odd = snap_value(NOW - 6, 3);
    odd.prices[1] = -0.0;
    odd.sizes[2] = 1e-300;
    const std::vector<SnapshotPtr> h = {std::make_shared<const LiquiditySnapshot>(odd), snap(NOW - 3, 0),
                                        snap(NOW, 700)};
    EXPECT_EQ(values(decode_liq_hist(encode_liq_hist(h))), values(h));
    EXPECT_TRUE(decode_liq_hist(encode_liq_hist({})).empty());
    EXPECT_EQ(values(decode_liq_hist(encode_liq_hist(std::vector<SnapshotPtr>{nullptr, h[1]}))), values({h[1]})) << "null is skipped";
}

TEST(LiqHist, RestoreRules) {
    const double t0 = NOW - 100;
    struct Case {
        const char* name;
        std::vector<SnapshotPtr> saved;
        std::vector<double> kept;
    };
    const std::vector<Case> cases = {
        {"gap before a swollen book",
         {snap(t0, 100), snap(t0 + 3, 100), snap(t0 + 6, 100), snap(t0 + 20, 180), snap(t0 + 23, 150)},
         {t0, t0 + 3, t0 + 6, t0 + 23}},
        {"within 1.15 times the next",
         {snap(t0, 100), snap(t0 + 3, 100), snap(t0 + 6, 100), snap(t0 + 20, 170), snap(t0 + 23, 150)},
         {t0, t0 + 3, t0 + 6, t0 + 20, t0 + 23}},
        {"a gap of exactly 8 s", {snap(t0, 100), snap(t0 + 8, 500), snap(t0 + 9, 100)}, {t0, t0 + 8, t0 + 9}},
        {"the last one after a gap", {snap(t0, 100), snap(t0 + 30, 500)}, {t0, t0 + 30}},
        {"the first one is never dropped", {snap(t0, 500), snap(t0 + 30, 100)}, {t0, t0 + 30}},
        {"exactly three hours old is kept",
         {snap(NOW - 10800.5, 10), snap(NOW - 10800, 10), snap(NOW, 10)},
         {NOW - 10800, NOW}},
        {"all older than three hours", {snap(NOW - 20000, 10), snap(NOW - 10801, 10)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(times(restore_from(c.saved, NOW)), c.kept);
        // The same through the file.
        testing_support::TempDir dir;
        testing_support::write_text(dir / LIQ_HIST_FILE, encode_liq_hist(c.saved));
        EXPECT_EQ(times(restore_liq_hist(dir.path(), NOW)), c.kept);
    }
}

TEST(LiqHist, TheNewest3600AreKept) {
    std::vector<SnapshotPtr> saved;
    for (int i = 0; i < 5000; ++i) saved.push_back(snap(NOW - 5000 + i, 2));
    const LiqHistory h = restore_from(saved, NOW);
    ASSERT_EQ(h.size(), 3600u);
    EXPECT_EQ(h[0].t, NOW - 3600);
    EXPECT_EQ(h.back().t, NOW - 1);
}

TEST(LiqHist, BadFilesRestoreNothingAndABadTimeEndsTheRestore) {
    std::vector<SnapshotPtr> saved;
    for (int i = 0; i < 14; ++i) saved.push_back(snap(NOW - 60 + i, 3));
    // Written by hand: the encoder refuses to write such a time.
    std::string bytes = encode_liq_hist(saved);
    const std::size_t record = 12 + 16 * 3;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(bytes.data() + 12 + 10 * record, &nan, 8);
    EXPECT_EQ(decode_liq_hist(bytes).size(), 10u) << "the ten before the bad eleventh stay";

    const std::string good = encode_liq_hist(saved);
    std::string huge = good;
    huge[8] = huge[9] = huge[10] = huge[11] = '\xff';  // a count far beyond the file
    std::string huge_levels = good;
    std::memset(huge_levels.data() + 12 + 8, 0xff, 4);
    for (const std::string& b : {std::string(), std::string("TLQH"), good.substr(0, good.size() - 1),
                                 good.substr(0, 40), good + "x", std::string("\x80\x04\x95garbage", 11), huge,
                                 huge_levels}) {
        SCOPED_TRACE(b.size());
        EXPECT_TRUE(decode_liq_hist(b).empty());
    }
    testing_support::TempDir dir;
    EXPECT_TRUE(restore_liq_hist(dir.path(), NOW).empty()) << "no file";
    EXPECT_TRUE(decode_liq_hist(encode_liq_hist(std::vector<SnapshotPtr>{snap(nan, 2)})).empty())
        << "a time that is not finite is never written";
}

TEST(LiqHist, TheFileIsCheckedBeforeItIsReadAndUnusableSnapshotsAreDropped) {
    testing_support::TempDir dir;
    const fs_path file = dir / LIQ_HIST_FILE;
    std::vector<SnapshotPtr> saved;
    for (int i = 0; i < 20; ++i) saved.push_back(snap(NOW - 60 + i, 3));
    const std::string good = encode_liq_hist(saved);

    // A header declaring more than the file holds, or a record beyond the level cap: nothing.
    std::string huge_count = good;
    std::memset(huge_count.data() + 8, 0x7f, 4);
    std::string huge_levels = good;
    const std::uint32_t many = static_cast<std::uint32_t>(LIQ_MAX_LEVELS + 1);
    std::memcpy(huge_levels.data() + 12 + 8, &many, 4);
    for (const std::string& b : {huge_count, huge_levels, good + "x", good.substr(0, good.size() - 3)}) {
        testing_support::write_text(file, b);
        EXPECT_TRUE(restore_liq_hist(dir.path(), NOW).empty()) << b.size();
    }
    // A 2 GB file (sparse) behind a good header is refused without being read.
    testing_support::write_text(file, good);
    std::filesystem::resize_file(file, (2ull << 30));
    EXPECT_TRUE(restore_liq_hist(dir.path(), NOW).empty());

    // Only the newest records are read from a long file.
    std::vector<SnapshotPtr> long_run;
    for (int i = 0; i < 5000; ++i) long_run.push_back(snap(NOW - 5000 + i, 2));
    testing_support::write_text(file, encode_liq_hist(long_run));
    const auto tail = read_liq_file(file, 10);
    ASSERT_EQ(tail.size(), 10u);
    EXPECT_EQ(tail.front()->t, NOW - 10);
    EXPECT_EQ(restore_liq_hist(dir.path(), NOW).size(), LIQ_HIST_CAP);

    // Non-finite prices or sizes, negative sizes and times ahead of the clock are dropped.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LiquiditySnapshot bad_px = snap_value(NOW - 9, 3), bad_sz = snap_value(NOW - 8, 3), neg = snap_value(NOW - 7, 3),
                      inf_sz = snap_value(NOW - 6, 3);
    bad_px.prices[1] = nan;
    bad_sz.sizes[0] = nan;
    neg.sizes[2] = -4.0;
    inf_sz.sizes[1] = HUGE_VAL;
    const std::vector<SnapshotPtr> mixed = {
        snap(NOW - 10, 3), std::make_shared<const LiquiditySnapshot>(bad_px), std::make_shared<const LiquiditySnapshot>(bad_sz),
        std::make_shared<const LiquiditySnapshot>(neg), std::make_shared<const LiquiditySnapshot>(inf_sz), snap(NOW - 5, 3),
        snap(NOW + 30, 3), snap(NOW + 3600, 3)};
    testing_support::write_text(file, encode_liq_hist(mixed));
    EXPECT_EQ(times(restore_liq_hist(dir.path(), NOW)), (std::vector<double>{NOW - 10, NOW - 5, NOW + 30}));
}

TEST(LiqHist, SaverWritesWholeFilesAndNeverAnOlderCopyOverANewerOne) {
    testing_support::TempDir dir;
    // The background save waits at its start until the test lets it go.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    LiqSaver saver(dir.path(), [gate] { gate.wait(); });
    EXPECT_FALSE(saver.save_now({})) << "an empty history writes nothing";
    EXPECT_FALSE(std::filesystem::exists(saver.path()));

    std::vector<SnapshotPtr> older(3000, snap(NOW - 100, 700));
    const std::vector<SnapshotPtr> newer = {snap(NOW, 5)};
    ASSERT_TRUE(saver.save_async(older));
    EXPECT_TRUE(saver.busy());
    EXPECT_FALSE(saver.save_async(older)) << "one background save at a time";
    EXPECT_TRUE(saver.save_now(newer)) << "the close save, asked for later, is written first";
    go.set_value();  // the older periodic save now finishes after it
    while (saver.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(values(decode_liq_hist(testing_support::read_text(saver.path()))), values(newer))
        << "the older copy never replaces the newer one";
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), LIQ_HIST_FILE) << "no temporary file is left behind";

    // A data directory under a regular file cannot be written: silent, nothing thrown.
    testing_support::write_text(dir / "plain", "x");
    LiqSaver blocked(dir / "plain" / "sub");
    EXPECT_FALSE(blocked.save_now(newer));
    EXPECT_TRUE(blocked.save_async(newer));
    while (blocked.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(LiqHist, HistoryCopiesShareTheirSnapshots) {
    LiqHistory h;
    h.push(snap_value(NOW, 3));  // a value is wrapped once, then shared
    h.push(SnapshotPtr{});       // null is ignored
    ASSERT_EQ(h.size(), 1u);
    const auto copy = h.copy();
    EXPECT_EQ(copy[0].get(), h.ptr(0).get());
    EXPECT_EQ(h[0].prices.size(), 3u);
}
