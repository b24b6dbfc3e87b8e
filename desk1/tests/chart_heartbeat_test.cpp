// The heartbeat record, its throttle and its write (atomic replace, one retry on a refusal).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/json.h"
#include "desk1/chart/heartbeat.h"
#include "desk1/settings.h"
#include "feed/bridge_feed.h"
#include "testing/env_map.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

using namespace gex_glowmap;
using testing_support::FakeClock;
using testing_support::TempDir;

StatusInputs ages(std::optional<double> feed, std::optional<double> book) {
    // Ages are passed as callables, so they are read when the record is built and may throw at
    // that point.
    return {[feed] { return feed; }, [book] { return book; }, 20000.25, "POSITIVE"};
}

// Records every write; fails while `fail` holds errors.
struct Recorder {
    std::vector<std::string> texts;
    std::vector<std::error_code> fail;
    StatusWriter::Writer writer() {
        // Captures this, so the Recorder has to outlive the StatusWriter that holds the function.
        return [this](const std::filesystem::path&, std::string_view text) {
            if (!fail.empty()) {
                const std::error_code ec = fail.front();
                // Each attempt uses up one queued error, so what remains in fail afterwards tells
                // how many attempts were made. Text is stored just for writes that succeed.
                fail.erase(fail.begin());
                throw std::system_error(ec, "replace");
            }
            texts.emplace_back(text);
        };
    }
};

TEST(Heartbeat, RecordMembersRoundingAndNulls) {
    testing_support::LocalZone tz("UTC");
    const double t = 1718112600.0 + 5;  // 13:30:05 UTC
    // Ages are rounded to one decimal: 0.34 becomes 0.3 and 12.96 becomes 13.0, which keeps its
    // trailing zero.
    EXPECT_EQ(status_json(t, ages(0.34, 12.96)),
              R"({"ts": "13:30:05", "feed_age_s": 0.3, "book_age_s": 13.0, "px": 20000.25, "regime": "POSITIVE", "mode": "terminal"})");
    // One failing age nulls both; no bars and no levels give nulls too.
    StatusInputs failing{[] { return std::optional<double>(1.0); },
                         []() -> std::optional<double> { throw std::runtime_error("bridge"); }, std::nullopt,
                         std::nullopt};
    // The feed age of 1.0 was read without trouble, yet it is dropped along with the failing book
    // age; the other members are still written.
    EXPECT_EQ(status_json(t, failing),
              R"({"ts": "13:30:05", "feed_age_s": null, "book_age_s": null, "px": null, "regime": null, "mode": "terminal"})");
    // Values a JSON reader could not read back are null as well.
    StatusInputs odd = ages(std::nan(""), 1.0);
    odd.px = std::numeric_limits<double>::infinity();
    // JSON has no NaN or infinity, so parsing the record again shows that such values did not
    // reach the text. Here the good book age survives, since a NaN is not a failure that voids the
    // pair.
    const auto doc = common::parse_json(status_json(t, odd));
    EXPECT_TRUE(doc["feed_age_s"].IsNull());
    EXPECT_TRUE(doc["px"].IsNull());
    EXPECT_EQ(doc["book_age_s"].GetDouble(), 1.0);
}

TEST(Heartbeat, AgesOfARealClientBeforeAndAfterItStarts) {
    FakeClock clock;
    bridge_feed::Seams seams;
    seams.clock = &clock;
    seams.spawn = [](bridge_feed::ThreadTask) {};
    bridge_feed::Client client(bridge_feed::Settings{}, seams);
    // The lambdas hold the client by reference, so the same inputs give fresh ages before and
    // after start().
    const StatusInputs in{[&] { return client.feed_age(); }, [&] { return client.book_age(); }, 1.0, "NEGATIVE"};
    auto doc = common::parse_json(status_json(clock.now(), in));
    EXPECT_TRUE(doc["feed_age_s"].IsNull()) << "not started in this process";
    EXPECT_TRUE(doc["book_age_s"].IsNull());

    client.start();
    ASSERT_TRUE(client._apply_line(R"({"type":"quote","price":20000.5,"vol":1})"));
    clock.advance(0.34);
    doc = common::parse_json(status_json(clock.now(), in));
    EXPECT_EQ(doc["feed_age_s"].GetDouble(), 0.3);
    // No book message has arrived, yet the age is a number once the client has started.
    EXPECT_TRUE(doc["book_age_s"].IsNumber());
}

TEST(Heartbeat, ThrottleOfTwentySecondsCountsFailedAttempts) {
    FakeClock clock;
    Recorder rec;
    StatusWriter w("unused", clock, rec.writer());
    EXPECT_TRUE(w.write_status(ages(1, 1))) << "the first call writes";
    // Attempts fall at 0 and 20 s here; the call at 19.9 s is refused and the one at the full 20 s
    // goes through.
    clock.advance(19.9);
    EXPECT_FALSE(w.write_status(ages(1, 1)));
    clock.advance(0.1);
    EXPECT_TRUE(w.write_status(ages(1, 1)));
    EXPECT_EQ(rec.texts.size(), 2u);

    // Just one error is queued, so a retry would have succeeded and returned true; the false below
    // proves there was none.
    rec.fail = {std::make_error_code(std::errc::no_such_file_or_directory)};
    clock.advance(20);
    EXPECT_FALSE(w.write_status(ages(1, 1)));
    EXPECT_TRUE(rec.fail.empty()) << "other errors are not retried";
    // The failure at 40 s restarts the wait, so 59.9 s is too early and 60 s writes again.
    clock.advance(19.9);
    EXPECT_FALSE(w.write_status(ages(1, 1))) << "a failed attempt holds the next one back";
    clock.advance(0.1);
    EXPECT_TRUE(w.write_status(ages(1, 1)));
    EXPECT_EQ(rec.texts.size(), 3u);
}

TEST(Heartbeat, APermissionRefusalIsRetriedOnceAfterATenthOfASecond) {
    FakeClock clock;
    Recorder rec;
    StatusWriter w("unused", clock, rec.writer());
    rec.fail = {std::make_error_code(std::errc::permission_denied)};
    const double before = clock.now();
    EXPECT_TRUE(w.write_status(ages(1, 1)));
    // The pause before the retry goes through the fake clock, so the test can measure it without
    // really waiting.
    EXPECT_NEAR(clock.now() - before, STATUS_RETRY_S, 1e-6);
    EXPECT_EQ(rec.texts.size(), 1u);

    clock.advance(20);
    rec.fail = {std::make_error_code(std::errc::permission_denied), std::make_error_code(std::errc::permission_denied),
                std::make_error_code(std::errc::permission_denied)};
    EXPECT_FALSE(w.write_status(ages(1, 1))) << "a second refusal ends the attempt";
    // Three refusals were queued and one is left, so exactly two attempts were made.
    EXPECT_EQ(rec.fail.size(), 1u);
}

// A directory holding the file's name: told once, again after a write that succeeds.
TEST(Heartbeat, ADirectoryInTheWayIsToldOnce) {
    TempDir tmp;
    FakeClock clock;
    std::vector<std::string> lines;
    const auto target = tmp / "bot_status.json";
    // An empty writer selects the real file write, and the last argument collects the log lines.
    StatusWriter w(target, clock, {}, [&](const std::string& l) { lines.push_back(l); });
    // This makes the target name itself a directory, with something in it, so the file cannot be
    // moved into place.
    std::filesystem::create_directories(target / "in_the_way");
    // The clock moves 20 s after each call, so these are three real attempts and not throttled
    // ones; the last step also clears the way for the write after the directory is removed.
    for (int i = 0; i < 3; ++i, clock.advance(20)) EXPECT_FALSE(w.write_status(ages(1, 1)));
    ASSERT_EQ(lines.size(), 1u);
    // Checks the start of the line alone, because the text after the colon comes from the system
    // and differs between platforms.
    EXPECT_EQ(lines[0].rfind("bot_status.json not written (a directory holds its name): ", 0), 0u) << lines[0];
    std::filesystem::remove_all(target);
    EXPECT_TRUE(w.write_status(ages(1, 1)));
    clock.advance(20);
    // The successful write left a regular file here, which has to go before a directory can take
    // its name.
    std::filesystem::remove(target);
    std::filesystem::create_directories(target / "in_the_way");
    EXPECT_FALSE(w.write_status(ages(1, 1)));
    // The success in between reset the notice, so the new blockage is told once more.
    EXPECT_EQ(lines.size(), 2u);
}

TEST(Heartbeat, RealWritesReplaceTheTaggedFileAndLeaveNoTemporary) {
    TempDir tmp;
    const auto base = tmp.path() / "base";
    std::filesystem::create_directories(base);
    const testing_support::EnvMap env{{"GEX_SIM", "B"}};
    const Settings s = make_settings(env, tarsel_instruments::load(env, base), base);
    EXPECT_EQ(s.PT_STATUS_JSON.filename(), "bot_status_B.json");
    // The test creates the directory itself before any heartbeat is written into it.
    std::filesystem::create_directories(s.PT_STATUS_JSON.parent_path());

    FakeClock clock;
    StatusWriter w(s.PT_STATUS_JSON, clock);
    ASSERT_TRUE(w.write_status(ages(1, 2)));
    // Steps past the throttle so that the second write really replaces the first.
    clock.advance(20);
    StatusInputs second = ages(3, 4);
    second.px = 19999.0;
    ASSERT_TRUE(w.write_status(second));
    const auto doc = common::read_json_file(s.PT_STATUS_JSON);
    EXPECT_EQ(doc["px"].GetDouble(), 19999.0);
    EXPECT_STREQ(doc["mode"].GetString(), "terminal");
    std::size_t n = 0;
    // A temporary file left beside the target would raise the count to 2.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.PT_STATUS_JSON.parent_path())) ++n;
    EXPECT_EQ(n, 1u) << "only the heartbeat itself";

    // A target whose directory is a regular file: the attempt fails quietly.
    testing_support::write_text(tmp / "plain", "p");
    StatusWriter bad(tmp / "plain" / "bot_status.json", clock);
    // This is a new writer, so its first call is not throttled and the false comes from the failed
    // write, which must not escape as an exception.
    EXPECT_FALSE(bad.write_status(ages(1, 2)));
}

}  // namespace
