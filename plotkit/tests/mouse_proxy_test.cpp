// The mouse-move proxy's rate, with an injected clock instead of sleeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <vector>

#include "plotkit/tests/helpers.h"
#include "testing/fake_clock.h"

namespace {

using namespace plotkit;

struct ProxyFixture {
    ProxyFixture()
        : proxy(grid, 45.0, [this](QPointF p) { delivered.push_back({clock.monotonic(), p}); }, &clock) {
        grid.add_plot(0);
    }
    testing_support::FakeClock clock;
    PlotGrid grid;
    std::vector<std::pair<double, QPointF>> delivered;
    MouseProxy proxy;
};

TEST(MouseProxy, DeliversAtMostTheRateAndAlwaysTheLatestPosition) {
    ProxyFixture f;
    // A fast sweep: one move per millisecond for two seconds, polled as the timer would.
    for (int i = 0; i < 2000; ++i) {
        f.proxy.feed(QPointF(i, 0));
        f.proxy.poll();
        f.clock.advance(0.001);
    }
    ASSERT_FALSE(f.delivered.empty());
    EXPECT_LE(f.delivered.size(), 2u * 45u + 1u);
    // Moves come each millisecond, so a turn starts up to 1 ms late: about 2 s / 23 ms.
    EXPECT_GE(f.delivered.size(), 85u);
    for (std::size_t i = 1; i < f.delivered.size(); ++i) {
        EXPECT_GE(f.delivered[i].first - f.delivered[i - 1].first, 1.0 / 45.0 - 1e-9) << i;
    }
    // Each delivery carries the move made at that moment: nothing older is queued up.
    for (const auto& [t, p] : f.delivered) {
        const double fed_at = 1000.0 + p.x() * 0.001;
        EXPECT_NEAR(fed_at, t, 1e-6);
    }
}

TEST(MouseProxy, FlushesTheLastMoveOfABurst) {
    ProxyFixture f;
    f.proxy.feed(QPointF(1, 1));  // first move of a pause: at once
    ASSERT_EQ(f.delivered.size(), 1u);
    f.clock.advance(0.005);
    f.proxy.feed(QPointF(2, 2));
    f.clock.advance(0.005);
    f.proxy.feed(QPointF(3, 3));  // too soon: held, the older one dropped
    EXPECT_EQ(f.delivered.size(), 1u);
    EXPECT_TRUE(f.proxy.pending());
    f.proxy.poll();
    EXPECT_EQ(f.delivered.size(), 1u);  // its turn has not come yet
    f.clock.advance(0.02);
    f.proxy.poll();
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_EQ(f.delivered[1].second, QPointF(3, 3));
    EXPECT_FALSE(f.proxy.pending());
    f.proxy.poll();
    EXPECT_EQ(f.delivered.size(), 2u);
}

TEST(MouseProxy, ListensToTheGridsMouseMovesAndSurvivesAThrowingReceiver) {
    testing_support::FakeClock clock;
    PlotGrid grid;
    grid.add_plot(0);
    grid.resize(300, 200);
    int calls = 0;
    QPointF last;
    MouseProxy proxy(
        grid, 45.0,
        [&](QPointF p) {
            ++calls;
            last = p;
            throw std::runtime_error("receiver failed");
        },
        &clock);
    QWidget* w = plotkit_test::surface(grid);
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 80), w->mapToGlobal(QPointF(120, 80)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, QPointF(120, 80));
}

}  // namespace
