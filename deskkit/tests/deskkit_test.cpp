#include <gtest/gtest.h>

#include <vector>

#include "deskkit/dock_watch.h"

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
