#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBCXX__) && defined(__linux__)
#include <pthread.h>
#include <unistd.h>
#endif

#include "common/eastern.h"
#include "common/env.h"
#include "deskkit/display.h"
#include "deskkit/dock_watch.h"
#include "deskkit/finish.h"
#include "deskkit/slot_guard.h"

using deskkit::DockWatch;

TEST(DockWatch, CountsGoodChecksAndStops) {
    struct Case {
        std::vector<bool> checks;
        int stops_at;
        int fixes;
    } cases[] = {
        {{true, true, true}, 2, 0},
        {{true, false, true, true, true}, 4, 1},
        {std::vector<bool>(30, false), 22, 22},
        {{false, true, false, true, true}, 5, 2},
    };
    for (const auto& c : cases) {
        DockWatch w;
        int fixes = 0, stopped = 0;
        for (bool ok : c.checks) {
            const auto s = w.tick(ok);
            fixes += s.fix;
            if (s.stop) {
                stopped = w.ticks;
                break;
            }
        }
        EXPECT_EQ(stopped, c.stops_at);
        EXPECT_EQ(fixes, c.fixes);
    }
}

namespace {
struct FakeDesk {
    explicit FakeDesk(std::vector<std::string>* l) : log(l) {}
    FakeDesk(const FakeDesk&) = delete;
    ~FakeDesk() { log->push_back("window"); }
    std::vector<std::string>* log;
};
}  // namespace

TEST(FinishDesk, AStoppedWorkerLetsTheWindowGoAfterTheTeardown) {
    std::vector<std::string> log;
    const int status = deskkit::finish_desk(
        std::make_unique<FakeDesk>(&log), 3, [](FakeDesk&) { return false; },
        [](FakeDesk& d) { d.log->push_back("teardown"); });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"teardown", "window"}));
    EXPECT_EQ(deskkit::finish_desk(std::unique_ptr<FakeDesk>{}, 0, [](FakeDesk&) { return true; }), 0);
}

TEST(FinishDeskDeathTest, ARunningWorkerEndsTheProcessWithTheStatusAndNoDestructors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::string> log;
            deskkit::finish_desk(
                std::make_unique<FakeDesk>(&log), 5, [](FakeDesk&) { return true; },
                [](FakeDesk&) { std::fprintf(stderr, "teardown ran"); });
            std::fprintf(stderr, "returned");
            std::exit(9);
        },
        ::testing::ExitedWithCode(5), "^$");
}

// The bridge's readers stamp every option print with its session day through the zone database
// and are never stopped. A desk's end ran the exit-time destructors, which freed the database
// under them: a reader's next look-up then wrote into freed memory (a crash in malloc's
// consolidation on the GUI thread, once in some thirty closes). Here a reader of that kind runs
// on while the process ends; an exit-time handler registered after the database was built would
// run before the database is freed, and says so.
TEST(EndProcessDeathTest, TheBridgeReadersKeepTheZoneDatabaseToTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto zone = common::TimeZone::new_york();
    if (!zone) GTEST_SKIP() << "no zone database";
    EXPECT_EXIT(
        {
            static std::atomic<long> looked_up{0};
            std::thread([z = *zone] {
                for (double t = 1.7e9;; t += 61.0) {
                    (void)common::session_id(t, z);
                    looked_up.fetch_add(1);
                }
            }).detach();
            while (looked_up.load() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::atexit([] { std::fprintf(stderr, "exit-time destructors ran"); });
            deskkit::end_process(4);
        },
        ::testing::ExitedWithCode(4), "^$");
}

namespace {

struct NotAnException {};

// An updater that changes what it was given, then fails on a malformed payload.
int render(std::vector<std::string>& labels, const std::string& payload) {
    labels.push_back("first row of " + payload);
    if (payload == "bad") throw std::out_of_range("missing key 'px'");
    if (payload == "odd") throw NotAnException{};
    if (payload == "int") throw 7;
    labels.push_back("second row");
    return static_cast<int>(labels.size());
}

}  // namespace

TEST(SlotGuard, HandsTheResultBackAndSwallowsEveryFailureSilently) {
    const auto guarded = deskkit::_safe(render);
    std::vector<std::string> labels;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(guarded(labels, "ok"), std::optional<int>(2));
    for (const char* bad : {"bad", "odd", "int"}) EXPECT_EQ(guarded(labels, bad), std::nullopt) << bad;
    // The next well-formed payload renders normally.
    EXPECT_EQ(guarded(labels, "ok"), std::optional<int>(7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Nothing is rolled back: the rows a failed update wrote stay.
    EXPECT_EQ(labels[2], "first row of bad");

    int calls = 0;
    const auto guarded_void = deskkit::_safe([&calls](bool fail) {
        ++calls;
        if (fail) throw std::runtime_error("boom");
    });
    guarded_void(true);
    guarded_void(false);
    EXPECT_EQ(calls, 2);
}


#if defined(__GLIBCXX__) && defined(__linux__)
namespace {

void spin_until_cancelled() {
    for (;;) {
        pthread_testcancel();
        usleep(1000);
    }
}

}  // namespace

// A thread cancelled inside a guarded step ends as cancelled: swallowing its unwind would abort.
TEST(SlotGuard, AThreadsCancelPassesThroughBothForms) {
    void* (*const bodies[])(void*) = {
        [](void*) -> void* {
            deskkit::quietly(spin_until_cancelled);
            return nullptr;
        },
        [](void*) -> void* {
            deskkit::_safe([] {
                spin_until_cancelled();
                return 1;
            })();
            return nullptr;
        },
    };
    for (auto* body : bodies) {
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, nullptr, body, nullptr), 0);
        pthread_cancel(t);
        void* result = nullptr;
        ASSERT_EQ(pthread_join(t, &result), 0);
        EXPECT_EQ(result, PTHREAD_CANCELED);
    }
}
#endif

TEST(MissingDisplay, OnlyAPlatformThatNeedsADisplayWithoutOneIsTold) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        bool told;
    } cases[] = {
        {{}, true},
        {{{"DISPLAY", ""}}, true},
        {{{"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":99"}}, false},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":99"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{{"QT_QPA_PLATFORM", "minimal"}}, false},
    };
    for (const auto& c : cases) {
        common::MapEnv env;
        std::string shown;
        for (const auto& [k, v] : c.env) {
            env.set(k, v);
            shown += k + "=" + v + " ";
        }
        SCOPED_TRACE(shown);
        const std::string told = deskkit::missing_display(env, "TL2_RUN_S");
#if defined(_WIN32) || defined(__APPLE__)
        EXPECT_TRUE(told.empty());
#else
        EXPECT_EQ(!told.empty(), c.told) << told;
        if (c.told) {
            EXPECT_EQ(told.find('\n'), std::string::npos);
            EXPECT_NE(told.find("QT_QPA_PLATFORM=offscreen TL2_RUN_S="), std::string::npos) << told;
        }
#endif
    }
}
