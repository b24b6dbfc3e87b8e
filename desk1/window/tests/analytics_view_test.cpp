// The window's analytics tick: a thin call that stores the record and hands the same object to
// the panel suite's analytics hook.
#include <gtest/gtest.h>
#include <QApplication>

#include "desk1/analytics/analytics.h"
#include "desk1/window/glowmap.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace gex_glowmap {
namespace {

// The window tests share one application object, whichever test makes it.
void app() {
    // QApplication keeps references to argc and argv for its whole life, so all three are static.
    // The object is never deleted and serves the tests that follow.
    static int argc = 1;
    static char name[] = "analytics-view-test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

struct HookSuite : PanelSuite {
    int calls = 0;
    double px = 0.0;
    std::shared_ptr<const LiveAnalytics> lv;
    void install(Glowmap&, const PanelInstallArgs&) override { on = true; }
    bool installed() const override { return on; }
    bool on = false;
    bool guide_visible(Glowmap&) override { return false; }
    void toggle_guide(Glowmap&, std::optional<bool>) override {}
    void on_gamma(Glowmap&, const PanelView&) override {}
    void on_tick(Glowmap&, const PanelView&, double) override {}
    void on_refs(Glowmap&, const PanelView&) override {}
    // Keeps the shared pointer itself, so the test can tell the window's own record from an equal
    // copy.
    void on_analytics(Glowmap&, const PanelView&, double p, const std::shared_ptr<const LiveAnalytics>& r) override {
        ++calls;
        px = p;
        lv = r;
    }
};

TEST(WindowAnalytics, TickStoresTheRecordAndCallsTheHook) {
    app();
    testing_support::TempDir dir{"glowmap-analytics"};
    testing_support::FakeClock clock{1.8e9};
    GlowmapSeams seams;
    seams.clock = &clock;
    seams.data_dir = dir.path();
    seams.source = "live";
    seams.px = [](std::optional<double>, bool) { return std::string("NQ"); };
    // The window receives the suite as a unique_ptr; this raw pointer lets the test look inside it
    // and is used only while w lives.
    HookSuite* suite = nullptr;
    seams.panels = [&suite] {
        auto s = std::make_unique<HookSuite>();
        suite = s.get();
        return s;
    };
    Glowmap w(seams);
    ASSERT_TRUE(suite);
    ASSERT_TRUE(w.panels_live());

    // Without levels the call ends early: no record is stored and the hook is not called.
    w._compute_analytics(20000.0, clock.now());  // no levels yet
    EXPECT_FALSE(w.analytics._last_lv);
    EXPECT_EQ(suite->calls, 0);

    auto gl = std::make_shared<GammaLevels>();
    gl->atm_iv = 0.2;
    w.gamma.levels = gl;
    auto bars = std::make_shared<BarArray>();
    // High 101, low 99 and close 100 average to 100 in each of the 25 bars, so the volume-weighted
    // average is 100 as well.
    for (int i = 0; i < 25; ++i) bars->data.insert(bars->data.end(), {double(i), 100, 101, 99, 100, 10});
    w.candles.ohlc = bars;
    w._compute_analytics(20000.0, clock.now());
    ASSERT_TRUE(w.analytics._last_lv);
    EXPECT_EQ(suite->calls, 1);
    // Comparing two shared_ptr compares addresses, so this proves that the hook received the
    // stored object itself.
    EXPECT_EQ(suite->lv, w.analytics._last_lv);
    EXPECT_EQ(suite->px, 20000.0);
    EXPECT_DOUBLE_EQ(*w.analytics._last_lv->vwap, 100.0);
    // The record shares the window's levels, again compared by address.
    EXPECT_EQ(w.analytics._last_lv->levels, w.gamma.levels);
    EXPECT_FALSE(w.analytics._last_lv->book.obi.present());  // no book with this source
}

}  // namespace
}  // namespace gex_glowmap
