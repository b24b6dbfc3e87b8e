#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "deskkit/dock_watch.h"
#include "deskkit/finish.h"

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
