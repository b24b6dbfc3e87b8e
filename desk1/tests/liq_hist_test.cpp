#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

SnapshotPtr snap(double t, std::size_t levels, double base = 20000.0) { return pack_snapshot(snap_value(t, levels, base)); }

// The snapshots' values, to compare histories by content.
std::vector<LiquiditySnapshot> values(const std::vector<SnapshotPtr>& h) {
    std::vector<LiquiditySnapshot> out;
    for (const auto& p : h) out.push_back(p->unpack());
    return out;
}

std::vector<double> times(const LiqHistory& h) {
    std::vector<double> out;
    for (const auto& s : h) out.push_back(s->t);
    return out;
}

std::vector<double> times(const std::vector<SnapshotPtr>& h) {
    std::vector<double> out;
    for (const auto& s : h) out.push_back(s->t);
    return out;
}

// Equal to the bit: -0 against 0 and NaN payloads count.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The ladders recorded from the simulator: ticks per point, then price:size pairs as the bridge
// wrote them.
struct Recorded {
    int grid;
    LiquiditySnapshot book;
};
std::vector<Recorded> recorded_books() {
    std::ifstream in(std::filesystem::path(TARSEL_DESK1_FIXTURES) / "recorded_books.txt");
    std::vector<Recorded> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Recorded r;
        words >> r.grid;
        r.book.t = 1.8e9 + static_cast<double>(out.size());
        std::string pair;
        while (words >> pair) {
            const auto colon = pair.find(':');
            r.book.prices.push_back(std::stod(pair.substr(0, colon)));
            r.book.sizes.push_back(std::stod(pair.substr(colon + 1)));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// CRC-32 as zlib computes it, to reseal a frame changed by hand.
std::uint32_t crc32(const char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= static_cast<unsigned char>(p[i]);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

constexpr double NOW = 1.8e9;
using fs_path = std::filesystem::path;

}  // namespace

// Recorded books and their hard variants read back to the bit, in memory and through the file,
// each column in the narrowest exact form.
TEST(LiqHist, EverySnapshotReadsBackAsCaptured) {
    const auto recorded = recorded_books();
    ASSERT_EQ(recorded.size(), 4u);
    struct Case {
        std::string name;
        int grid;
        LiquiditySnapshot s;
        int price_width, size_width;
    };
    std::vector<Case> cases;
    constexpr int VAR = LIQ_VARINT;
    for (const Recorded& r : recorded) {
        ASSERT_GE(r.book.prices.size(), 2000u);
        // Prices step a tick at a time; the gold book's sizes go beyond 255, mostly below 128.
        const int sw = r.grid == 4 ? 1 : VAR;
        cases.push_back({"recorded, grid " + std::to_string(r.grid), r.grid, r.book, VAR, sw});
        Case frac{"fractional sizes", r.grid, r.book, VAR, 0};
        frac.s.sizes[7] = 2.5;
        cases.push_back(frac);
        Case off{"an off-grid price", r.grid, r.book, 0, sw};
        off.s.prices[11] += 0.01;
        cases.push_back(off);
        cases.push_back({"another market's grid", r.grid == 4 ? 10 : 4, r.book, 0, sw});
    }
    LiquiditySnapshot odd = snap_value(NOW, 5);
    odd.prices[1] = -0.0;
    odd.sizes[2] = 1e-300;
    cases.push_back({"-0 and a tiny size", 4, odd, 0, 0});
    cases.push_back({"a narrow book", 4, snap_value(NOW, 40), 1, 1});
    LiquiditySnapshot far = snap_value(NOW, 4);
    far.prices = {20000.0, 24096.0, 20000.0, 24096.0};
    far.sizes = {70000.0, 0.0, 65535.0, 1.0};
    cases.push_back({"steps too wide for a varint to pay", 4, far, 2, VAR});
    LiquiditySnapshot wide = snap_value(NOW, 4);
    wide.prices = {0.0, 268435456.0, 0.0, 268435456.0};
    wide.sizes = {4294967295.0, 300000000.0, 1.0, 4294967295.0};
    cases.push_back({"four-byte columns", 4, wide, 4, 4});
    LiquiditySnapshot big = snap_value(NOW, 3);
    big.sizes = {70000.0, 0.0, 4294967295.0};
    big.prices = {0.25, 20000.0, 16384.0 * 4096.0};
    cases.push_back({"wide ranges, few levels", 4, big, VAR, VAR});
    LiquiditySnapshot huge = snap_value(NOW, 2);
    huge.sizes = {4294967296.0, 1.0};
    huge.prices = {1e300, std::numeric_limits<double>::quiet_NaN()};
    cases.push_back({"beyond every narrow form", 4, huge, 0, 0});
    cases.push_back({"empty", 4, snap_value(NOW, 0), 0, 0});
    cases.push_back({"no grid", 0, snap_value(NOW, 4), 0, 1});

    std::vector<SnapshotPtr> packed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SnapshotPtr p = pack_snapshot(c.s, c.grid);
        const LiquiditySnapshot back = p->unpack();
        EXPECT_EQ(back.t, c.s.t);
        EXPECT_TRUE(same_bits(back.prices, c.s.prices));
        EXPECT_TRUE(same_bits(back.sizes, c.s.sizes));
        EXPECT_EQ(p->price_width, c.price_width);
        EXPECT_EQ(p->size_width, c.size_width);
        packed.push_back(p);
    }
    const auto file = decode_liq_hist(encode_liq_hist(packed));
    ASSERT_EQ(file.size(), packed.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(same_bits(file[i]->unpack().prices, cases[i].s.prices));
        EXPECT_TRUE(same_bits(file[i]->unpack().sizes, cases[i].s.sizes));
    }
    // A ragged capture keeps its common part.
    EXPECT_EQ(pack_snapshot(NOW, std::vector<double>{1.0, 2.0}, std::vector<double>{3.0})->levels(), 1u);
    EXPECT_EQ(values(decode_liq_hist(encode_liq_hist(std::vector<SnapshotPtr>{nullptr, packed[0]}))),
              values({packed[0]}))
        << "null is skipped";
    EXPECT_EQ(liq_grid(0.25), 4);
    EXPECT_EQ(liq_grid(0.1), 10);
    EXPECT_EQ(liq_grid(0.3), 0);
    EXPECT_EQ(liq_grid(0.0), 0);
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

// A damaged frame costs only its own snapshot: the read goes on at the next whole frame. A header
// that is not ours gives nothing.
TEST(LiqHist, ADamagedFrameCostsOnlyItselfAndABadHeaderGivesNothing) {
    std::vector<SnapshotPtr> saved;
    for (int i = 0; i < 14; ++i) saved.push_back(snap(NOW - 60 + i, 3));
    const std::string good = encode_liq_hist(saved);
    const std::size_t frame = 8 + 24 + 3 * 2;  // quarter-point prices and small sizes: a byte each
    ASSERT_EQ(good.size(), 12 + 14 * frame);
    const std::size_t eleventh = 12 + 10 * frame;
    auto with = [&](std::size_t at, const void* bytes, std::size_t n) {
        std::string b = good;
        std::memcpy(b.data() + at, bytes, n);
        return b;
    };
    auto without = [&](std::initializer_list<double> lost, std::size_t upto = 14) {
        std::vector<double> t;
        for (std::size_t i = 0; i < upto; ++i)
            if (std::find(lost.begin(), lost.end(), saved[i]->t) == lost.end()) t.push_back(saved[i]->t);
        return t;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::uint32_t huge = 0xFFFFFFF0u, many = static_cast<std::uint32_t>(LIQ_MAX_LEVELS + 1), short_len = 10;
    const std::uint32_t into_next = frame - 8 + 6;  // a length that still fits the file
    const unsigned char width3 = 3;
    const std::string zeros(2 * frame, '\0');
    const double t10 = saved[10]->t;
    const struct {
        const char* name;
        std::string bytes;
        std::vector<double> kept;
    } cases[] = {
        {"a time that is not finite", with(eleventh + 8, &nan, 8), without({t10})},
        {"a length beyond the file", with(eleventh, &huge, 4), without({t10})},
        {"a length below the fixed part", with(eleventh, &short_len, 4), without({t10})},
        {"a length into the next frame", with(eleventh, &into_next, 4), without({t10})},
        {"a level count beyond the cap", with(eleventh + 8 + 8, &many, 4), without({t10})},
        {"a width of no form", with(eleventh + 8 + 12, &width3, 1), without({t10})},
        {"a flipped byte", with(eleventh + frame - 1, "\x7f", 1), without({t10})},
        {"a checksum changed", with(eleventh + 4, "\x01", 1), without({t10})},
        {"zeros across three frames", with(eleventh - 5, zeros.data(), zeros.size()),
         without({saved[9]->t, t10, saved[11]->t})},
        {"cut inside the eleventh", good.substr(0, eleventh + 5), without({}, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(times(decode_liq_hist(c.bytes)), c.kept);
    }
    std::string version = good;
    version[4] = 9;
    std::string reserved = good;
    reserved[8] = 1;
    for (const std::string& b : {std::string(), std::string("TLQH"), good.substr(0, 11), version, reserved,
                                 std::string("\x80\x04\x95garbage", 11)}) {
        SCOPED_TRACE(b.size());
        EXPECT_TRUE(decode_liq_hist(b).empty());
    }
    EXPECT_EQ(decode_liq_hist(good + "x").size(), 14u) << "a torn frame head";

    // A frame whose checksum matches but whose varint column does not hold together.
    const std::vector<SnapshotPtr> steps = {snap(NOW - 2, 300), snap(NOW - 1, 300)};
    ASSERT_EQ(steps[0]->price_width, LIQ_VARINT);
    const std::string two = encode_liq_hist(steps);
    auto resealed = [&](std::size_t at, char byte) {
        std::string b = two;
        b[at] = byte;
        std::uint32_t len = 0;
        std::memcpy(&len, b.data() + 12, 4);
        const std::uint32_t crc = crc32(b.data() + 20, len);
        std::memcpy(b.data() + 16, &crc, 4);
        return b;
    };
    EXPECT_EQ(decode_liq_hist(resealed(12 + 8, two[12 + 8])).size(), 2u) << "resealed unchanged";
    EXPECT_EQ(times(decode_liq_hist(resealed(12 + 8 + 24 + 299, '\x80'))), std::vector<double>{NOW - 1})
        << "a step running into the sizes";
    EXPECT_EQ(times(decode_liq_hist(resealed(12 + 8 + 14, 0))), std::vector<double>{NOW - 1})
        << "tick counts without a grid";
    testing_support::TempDir dir;
    EXPECT_TRUE(restore_liq_hist(dir.path(), NOW).empty()) << "no file";
    EXPECT_TRUE(decode_liq_hist(encode_liq_hist(std::vector<SnapshotPtr>{snap(nan, 2)})).size() == 0)
        << "a time that is not finite is never written";
}

// Any one bit flipped in any one frame, its head included, loses that frame's snapshot alone, in
// memory and through the file. Frames of unequal sizes, so a wrong length lands off every frame.
TEST(LiqHist, OneFlippedBitLosesOneSnapshot) {
    std::vector<SnapshotPtr> saved;
    std::vector<std::size_t> starts;
    std::size_t at = 12;
    for (int i = 0; i < 32; ++i) {
        saved.push_back(i % 5 == 4 ? snap(NOW - 100 + i, 300, 19000.0 + i) : snap(NOW - 100 + i, 3 + (7 * i) % 40));
        starts.push_back(at);
        at += 8 + 24 + saved.back()->data.size();
    }
    starts.push_back(at);
    const std::string good = encode_liq_hist(saved);
    ASSERT_EQ(good.size(), at);
    auto all_but = [&](std::size_t k) {
        std::vector<double> t;
        for (std::size_t i = 0; i < saved.size(); ++i)
            if (i != k) t.push_back(saved[i]->t);
        return t;
    };
    auto flipped = [&](std::size_t byte, int bit) {
        std::string b = good;
        b[byte] = static_cast<char>(b[byte] ^ (1 << bit));
        return b;
    };
    // Every bit of the sixteenth frame.
    for (std::size_t byte = starts[15]; byte < starts[16]; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE(testing::Message() << "byte " << byte - starts[15] << " bit " << bit);
            ASSERT_EQ(times(decode_liq_hist(flipped(byte, bit))), all_but(15));
        }
    // One bit in the body of every frame, the first and the last included.
    for (std::size_t k = 0; k < saved.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(times(decode_liq_hist(flipped(starts[k] + 8 + 24 + k % 3, static_cast<int>(k % 8)))), all_but(k));
    }
    testing_support::TempDir dir;
    for (std::size_t byte : {starts[15] + 2, starts[15] + 8 + 9, starts[16] - 1}) {
        SCOPED_TRACE(byte);
        testing_support::write_text(dir / LIQ_HIST_FILE, flipped(byte, 6));
        EXPECT_EQ(times(restore_liq_hist(dir.path(), NOW)), all_but(15));
    }
}

TEST(LiqHist, TheFileIsCheckedBeforeItIsReadAndUnusableSnapshotsAreDropped) {
    testing_support::TempDir dir;
    const fs_path file = dir / LIQ_HIST_FILE;
    std::vector<SnapshotPtr> saved;
    for (int i = 0; i < 20; ++i) saved.push_back(snap(NOW - 60 + i, 3));
    const std::string good = encode_liq_hist(saved);

    // A 2 GB file (sparse) behind good frames: they are restored, the zeros after them are not read.
    testing_support::write_text(file, good);
    std::filesystem::resize_file(file, (2ull << 30));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(restore_liq_hist(dir.path(), NOW).size(), 20u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // Only the newest records are kept from a long file.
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
    const std::vector<SnapshotPtr> mixed = {snap(NOW - 10, 3), pack_snapshot(bad_px), pack_snapshot(bad_sz),
                                            pack_snapshot(neg), pack_snapshot(inf_sz), snap(NOW - 5, 3),
                                            snap(NOW + 30, 3), snap(NOW + 3600, 3)};
    testing_support::write_text(file, encode_liq_hist(mixed));
    EXPECT_EQ(times(restore_liq_hist(dir.path(), NOW)), (std::vector<double>{NOW - 10, NOW - 5, NOW + 30}));
}

// The layout of the earlier version: a count, then f64 time, u32 levels, f64 prices, f64 sizes.
TEST(LiqHist, TheEarlierFormatIsStillRead) {
    auto put = [](std::string& b, const void* v, std::size_t n) { b.append(static_cast<const char*>(v), n); };
    std::string b = "TLQH";
    const std::uint32_t version = 1, count = 3;
    put(b, &version, 4);
    put(b, &count, 4);
    std::vector<LiquiditySnapshot> old = {snap_value(NOW - 9, 4), snap_value(NOW - 6, 2), snap_value(NOW - 3, 3)};
    old[1].sizes[0] = 0.5;
    for (const auto& s : old) {
        const std::uint32_t n = static_cast<std::uint32_t>(s.prices.size());
        put(b, &s.t, 8);
        put(b, &n, 4);
        put(b, s.prices.data(), 8 * n);
        put(b, s.sizes.data(), 8 * n);
    }
    std::vector<LiquiditySnapshot> back;
    for (const auto& p : decode_liq_hist(b)) back.push_back(p->unpack());
    EXPECT_EQ(back, old);
    testing_support::TempDir dir;
    testing_support::write_text(dir / LIQ_HIST_FILE, b);
    EXPECT_EQ(restore_liq_hist(dir.path(), NOW).size(), 3u);
    for (const std::string& bad : {b.substr(0, b.size() - 1), b + "x"}) EXPECT_TRUE(decode_liq_hist(bad).empty());
}

TEST(LiqHist, SaverAppendsWhatChangedAndNeverAnOlderCopyOverANewerOne) {
    testing_support::TempDir dir;
    // The background save waits at its start until the test lets it go.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    LiqSaver saver(dir.path(), [gate] { gate.wait(); });
    EXPECT_FALSE(saver.save_now({})) << "an empty history writes nothing";
    EXPECT_FALSE(std::filesystem::exists(saver.path()));

    std::vector<SnapshotPtr> older(3000, snap(NOW - 100, 700));
    std::vector<SnapshotPtr> newer = {snap(NOW, 5)};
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
    EXPECT_EQ(saver.rewrites(), 1u);

    // Later saves append the new snapshots only; a history without the file's newest rewrites.
    const auto size0 = std::filesystem::file_size(saver.path());
    for (int i = 1; i <= 3; ++i) newer.push_back(snap(NOW + i, 5));
    EXPECT_TRUE(saver.save_now(newer));
    EXPECT_TRUE(saver.save_now(newer)) << "nothing new: nothing written";
    EXPECT_EQ(saver.rewrites(), 1u);
    EXPECT_EQ(saver.appended(), 3u);
    EXPECT_EQ(std::filesystem::file_size(saver.path()), size0 + 3 * (size0 - 12));
    EXPECT_EQ(values(decode_liq_hist(testing_support::read_text(saver.path()))), values(newer));
    const std::vector<SnapshotPtr> other = {snap(NOW + 9, 5)};
    EXPECT_TRUE(saver.save_now(other));
    EXPECT_EQ(saver.rewrites(), 2u);
    EXPECT_EQ(values(decode_liq_hist(testing_support::read_text(saver.path()))), values(other));

    // A file changed behind the saver's back is rewritten, not appended to.
    testing_support::write_text(saver.path(), "TLQH");
    const std::vector<SnapshotPtr> more = {other[0], snap(NOW + 10, 5)};
    EXPECT_TRUE(saver.save_now(more));
    EXPECT_EQ(saver.rewrites(), 3u);
    EXPECT_EQ(values(decode_liq_hist(testing_support::read_text(saver.path()))), values(more));

    // A data directory under a regular file cannot be written: silent, nothing thrown.
    testing_support::write_text(dir / "plain", "x");
    LiqSaver blocked(dir / "plain" / "sub");
    EXPECT_FALSE(blocked.save_now(newer));
    EXPECT_TRUE(blocked.save_async(newer));
    while (blocked.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A full history keeps appending; the oldest leave the file in a rewrite once the file holds
// LIQ_FILE_SLACK records more than the history.
TEST(LiqHist, TheOldestLeaveTheFileOnlyNowAndThen) {
    testing_support::TempDir dir;
    LiqSaver saver(dir.path());
    LiqHistory h;
    for (int i = 0; i < static_cast<int>(LIQ_HIST_CAP); ++i) h.push(snap(NOW - 20000 + i, 2));
    ASSERT_TRUE(saver.save_now(h.copy()));
    std::size_t rewrites_seen = 0;
    for (int minute = 0; minute < 100; ++minute) {
        for (int k = 0; k < 20; ++k) h.push(snap(NOW - 10000 + minute * 20 + k, 2));
        ASSERT_TRUE(saver.save_now(h.copy()));
        const auto on_disk = decode_liq_hist(testing_support::read_text(saver.path()));
        ASSERT_LE(on_disk.size(), LIQ_HIST_CAP + LIQ_FILE_SLACK);
        ASSERT_EQ(on_disk.back()->t, h.back().t);
        ASSERT_GE(on_disk.size(), LIQ_HIST_CAP);
        rewrites_seen = saver.rewrites();
    }
    // 60 minutes of appends fill the slack; the 61st rewrites.
    static_assert(LIQ_FILE_SLACK == 1200);
    EXPECT_EQ(rewrites_seen, 2u);
    EXPECT_EQ(saver.appended(), 99u * 20);
}

// The last save's frames cut off at every byte: every earlier snapshot still reads back.
TEST(LiqHist, ATornAppendLosesOnlyItsOwnSnapshots) {
    testing_support::TempDir dir;
    LiqSaver saver(dir.path());
    std::vector<SnapshotPtr> h;
    for (int i = 0; i < 5; ++i) h.push_back(snap(NOW - 100 + i, 40));
    ASSERT_TRUE(saver.save_now(h));
    h.push_back(snap(NOW - 50, 40));
    ASSERT_TRUE(saver.save_now(h));
    const std::string before = testing_support::read_text(saver.path());
    h.push_back(snap(NOW - 40, 40));
    h.push_back(snap(NOW - 30, 1500, 19000.0));
    ASSERT_TRUE(saver.save_now(h));
    const std::string after = testing_support::read_text(saver.path());
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the append leaves the file's bytes as they were";
    const std::vector<SnapshotPtr> kept(h.begin(), h.begin() + 6);
    std::size_t whole_first = 0;
    for (std::size_t cut = before.size(); cut < after.size(); ++cut) {
        const auto got = decode_liq_hist(std::string_view(after).substr(0, cut));
        ASSERT_GE(got.size(), kept.size()) << cut;
        ASSERT_LE(got.size(), kept.size() + 1) << cut;
        whole_first += got.size() == kept.size() + 1;
        ASSERT_EQ(values(got), values({h.begin(), h.begin() + static_cast<std::ptrdiff_t>(got.size())})) << cut;
    }
    EXPECT_GT(whole_first, 0u) << "a whole first frame of the append stays";
    // The same through the file, and the next save starts the file afresh.
    std::filesystem::resize_file(saver.path(), after.size() - 7);
    EXPECT_EQ(restore_liq_hist(dir.path(), NOW).size(), 7u);
    LiqSaver next(dir.path());
    h.push_back(snap(NOW - 20, 40));
    ASSERT_TRUE(next.save_now(h));
    EXPECT_EQ(next.rewrites(), 1u);
    EXPECT_EQ(values(decode_liq_hist(testing_support::read_text(next.path()))), values(h));
}

#if defined(__unix__)
// Writes past bytes fail as on a full disk (EFBIG, the signal ignored) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action_);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = std::min(bytes, old_.rlim_max);
        set_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }
    bool set() const { return set_; }

private:
    rlimit old_{};
    struct sigaction old_action_ {};
    bool set_ = false;
};

// An append that fails part-way: the file is cut back to the frames it held, and the next save
// rewrites it whole instead of appending after frames it can no longer vouch for.
TEST(LiqHist, AFailedAppendIsCutBackAndTheNextSaveRewrites) {
    testing_support::TempDir dir;
    LiqSaver saver(dir.path());
    std::vector<SnapshotPtr> h;
    for (int i = 0; i < 5; ++i) h.push_back(snap(NOW - 100 + i, 40));
    ASSERT_TRUE(saver.save_now(h));
    const std::string before = testing_support::read_text(saver.path());
    // Some 300 kB of frames: well past what the stream buffers before it writes.
    for (int i = 0; i < 50; ++i) h.push_back(snap(NOW - 50 + i, 2000, 19000.0));
    {
        FileSizeLimit limit(before.size() + 10000);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(saver.save_now(h));
    }
    EXPECT_EQ(testing_support::read_text(saver.path()), before) << "the torn append is cut back";
    EXPECT_EQ(saver.appended(), 0u);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), LIQ_HIST_FILE) << "no temporary file is left behind";
    ASSERT_TRUE(saver.save_now(h));
    EXPECT_EQ(saver.rewrites(), 2u) << "the save after the failure rewrites the file";
    EXPECT_EQ(saver.appended(), 0u);
    EXPECT_EQ(values(decode_liq_hist(testing_support::read_text(saver.path()))), values(h));
}

// A desk killed outright while it appends: what the next start reads is the history up to the
// last save that finished, or past it, never less and never a damaged snapshot.
TEST(LiqHist, AKillDuringAnAppendLosesAtMostThatSave) {
    LiquiditySnapshot book = snap_value(NOW, 2000, 19000.0);
    const std::uintmax_t frame = 8 + 24 + 2000 * 3;
    int torn = 0;  // kills that cut a frame
    for (int delay_us : {0, 150, 400, 900, 2000, 5000, 300, 700}) {
        SCOPED_TRACE(delay_us);
        testing_support::TempDir dir;
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(done[0]);
            LiqSaver saver(dir.path());
            std::vector<SnapshotPtr> h;
            for (std::uint32_t i = 0;; ++i) {
                for (int k = 0; k < 20; ++k) {
                    book.t = NOW - 5000 + 20 * i + k;
                    h.push_back(pack_snapshot(book));
                }
                saver.save_now(h);
                if (write(done[1], &i, sizeof i) != sizeof i) _exit(1);
            }
        }
        close(done[1]);
        std::uint32_t finished = 0, seen = 0;
        for (int k = 0; k < 3 && read(done[0], &seen, sizeof seen) == sizeof seen; ++k) finished = seen;
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        // Saves that finished meanwhile are still in the pipe.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        while (read(done[0], &seen, sizeof seen) == sizeof seen) finished = seen;
        close(done[0]);
        const auto got = read_liq_file(dir / LIQ_HIST_FILE, LIQ_MAX_RECORDS);
        torn += (std::filesystem::file_size(dir / LIQ_HIST_FILE) - 12) % frame != 0;
        ASSERT_GE(got.size(), 20u * (finished + 1));
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i]->t, NOW - 5000 + static_cast<double>(i)) << i;
            ASSERT_EQ(got[i]->levels(), 2000u);
        }
    }
    RecordProperty("torn", torn);
}
#endif
