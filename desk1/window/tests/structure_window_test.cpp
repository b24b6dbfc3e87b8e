// The window's chart drawing operations on a real window, rendered offscreen.
#include <gtest/gtest.h>

// Before Qt: the feed headers use a name that a Qt keyword macro takes.
#include "feed/bridge_feed.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>


#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "desk1/chart/reversion.h"
#include "desk1/chart/structure.h"
#include "desk1/instance.h"
#include "desk1/module.h"
#include "desk1/window/glowmap.h"
#include "testing/fake_clock.h"
#include "testing/holder_process.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap;

namespace {

// Creates the application once per process and never deletes it, so it outlives every window the
// tests build.
void ensure_app() {
    // QApplication takes argc by reference and needs it and argv for its whole life, so these are
    // static rather than locals.
    static int argc = 1;
    static char name[] = "chart_ops_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The seams keep a pointer to this clock, so a Rig must outlive its window. The tests declare the
// Rig first, which destroys the window before it.
struct Rig {
    testing_support::TempDir dir{"glowmap-chart"};
    testing_support::FakeClock clock{1.8e9};
    GlowmapSeams seams;
    explicit Rig(std::string source) {
        ensure_app();
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.source = std::move(source);
        seams.px = [](std::optional<double> v, bool) { return std::to_string(v.value_or(0)); };
        // Both ages have a second decimal, so the heartbeat test can see the rounding: 12.96 is
        // written as 13.0 and 0.34 as 0.3.
        seams.book_age = [] { return std::optional<double>(12.96); };
        seams.feed_age = [] { return std::optional<double>(0.34); };
        seams.book_depth = [] { return 0; };
    }
};

// Thirty flat bars at 100 (volume 10) a minute apart from 60, the one at row 20 of volume 100.
std::shared_ptr<const BarArray> flat_bars() {
    auto b = std::make_shared<BarArray>();
    b->cols = 6;
    // Rows lie end to end, six values each: time, open, high, low, close, volume. Row 20 starts at
    // 60 * 21 = 1260 s.
    for (int i = 0; i < 30; ++i) b->data.insert(b->data.end(), {60.0 * (i + 1), 100, 100.5, 99.5, 100, i == 20 ? 100.0 : 10.0});
    return b;
}

std::shared_ptr<const GammaLevels> call_wall_at(double px) {
    auto lv = std::make_shared<GammaLevels>();
    lv->near_cw = px;
    lv->regime = "POSITIVE";
    return lv;
}

// Compares channel by channel with an inclusive tolerance, so slight blending at a drawn edge
// still matches.
bool near(const QColor& a, const QColor& b, int tol = 16) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// Reads the pixel under a data point. This holds only while one scene unit is one image pixel.
QColor at(const QImage& img, const plotkit::Plot& plot, double x, double y) {
    const QPointF px = plot.map_to_scene(QPointF(x, y));
    return img.pixelColor(static_cast<int>(std::floor(px.x())), static_cast<int>(std::floor(px.y())));
}

TEST(WindowChart, StructurePassDrawsAnAmberBarAndAReversionLine) {
    Rig rig("live");
    Glowmap w(rig.seams);
    w.candles.ohlc = flat_bars();
    w.gamma.levels = call_wall_at(102.0);
    // The bars run from 60 to 1800 s, so 0 to 1860 keeps all of them in view with a minute to
    // spare.
    w.frame.p->set_x_range(0, 31 * 60);
    w.frame.p->set_y_range(95, 105);
    w._structure();

    ASSERT_TRUE(w.chart_draw._vol_xy);
    EXPECT_EQ(w.chart_draw._vol_xy->x.size(), 30u);
    EXPECT_EQ(w.overlays.vwap->xs().size(), 30u);
    // The 98th percentile of 29 tens and one 100 lies at rank 28.42: the spike is cut off.
    EXPECT_NEAR(w.frame.pv->y_range().hi, 1.25 * (10 + 0.42 * 90), 1e-9);
    // Asserted because the next lines dereference the zone.
    ASSERT_TRUE(w.analytics._rev_zones && w.analytics._rev_zones->down);
    EXPECT_EQ(w.analytics._rev_zones->down->tags, "CallWall");
    // Each bar is centred on 100, so the volume spike cannot pull the VWAP away from the price.
    EXPECT_FALSE(w.analytics._rev_zones->up) << "the VWAP sits at the price";
    plotkit::InfiniteLine& down = *w.overlays.rev_lines.at("down");
    EXPECT_TRUE(down.visible());
    EXPECT_FALSE(w.overlays.rev_lines.at("up")->visible());
    EXPECT_EQ(down.label()->text.toStdString(), "REVERT v 102  [CallWall]");
    // The last of the 30 bars counts as still open, which leaves 29. The newest closed one is row
    // 28, at 29 * 60 = 1740 s.
    EXPECT_EQ(w.tape.log->count(), 29) << "another source: the bar log writes every closed bar";
    EXPECT_EQ(w.analytics._last_log_t, 29 * 60.0);

    const QImage img = w.frame.glw->render_image(QSize(1000, 700));
    // The volume axis ends at 1.25 * 47.8 = 59.75, so at height 50 only the cut-off spike is
    // painted; the ordinary bars stop at 10.
    EXPECT_TRUE(near(at(img, *w.frame.pv, 21 * 60, 50), QColor(VOL_SPIKE))) << at(img, *w.frame.pv, 21 * 60, 50).name().toStdString();
    // Open equals close in these bars, and such a bar takes the up colour.
    EXPECT_TRUE(near(at(img, *w.frame.pv, 11 * 60, 5), QColor(VOL_UP)));
    bool line = false;
    const QPointF on = w.frame.p->map_to_scene(QPointF(5 * 60, 102));
    // The line may land a pixel or two off the mapped row, so five rows are searched.
    for (int dy = -2; dy <= 2 && !line; ++dy)
        line = near(img.pixelColor(static_cast<int>(on.x()), static_cast<int>(on.y()) + dy), QColor("#ffe14d"));
    EXPECT_TRUE(line) << "the reversion line at its price";
}

TEST(WindowChart, BridgeSourceLeavesTheListToTheTape) {
    Rig rig("quantower");
    const double t = rig.clock.now();
    // Returns the same print on every call, so the second _live_tape below shows that a print
    // already listed is not added again.
    rig.seams.recent_prints = [t](double) { return std::vector<bridge_feed::PrintTuple>{{t, 20000.25, 3, 1}}; };
    Glowmap w(rig.seams);
    w.candles.ohlc = flat_bars();
    w._structure();
    EXPECT_EQ(w.tape.log->count(), 0);
    EXPECT_FALSE(w.overlays.rev_lines.at("down")->visible()) << "no gamma levels yet";

    w._live_tape(20000.25);
    // Asserted before item(0), which is null on an empty list.
    ASSERT_EQ(w.tape.log->count(), 1);
    EXPECT_NE(w.tape.log->item(0)->text().toStdString().find("BUY     3  20,000.25"), std::string::npos);
    w._live_tape(20000.25);
    EXPECT_EQ(w.tape.log->count(), 1);
}

TEST(WindowChart, HeartbeatInTheDataDirectoryEveryTwentySeconds) {
    Rig rig("quantower");
    rig.seams.sim = "B";
    Glowmap w(rig.seams);
    w.candles.ohlc = flat_bars();
    w.gamma.levels = call_wall_at(102.0);
    // The first write is not held back by the twenty-second interval.
    w._write_status();
    const auto path = rig.dir.path() / "bot_status_B.json";
    auto doc = common::read_json_file(path);
    EXPECT_EQ(doc["feed_age_s"].GetDouble(), 0.3);
    EXPECT_EQ(doc["book_age_s"].GetDouble(), 13.0);
    EXPECT_EQ(doc["px"].GetDouble(), 100.0);
    EXPECT_STREQ(doc["regime"].GetString(), "POSITIVE");
    EXPECT_STREQ(doc["mode"].GetString(), "terminal");

    // Dropping the levels marks the next write: the regime stays a string in the file until it is
    // really rewritten.
    w.gamma.levels = nullptr;
    rig.clock.advance(19.9);
    w._write_status();
    EXPECT_TRUE(common::read_json_file(path)["regime"].IsString());
    // 19.9 + 0.1 reaches twenty seconds, and the write is due at that point, not after it.
    rig.clock.advance(0.1);
    w._write_status();
    EXPECT_TRUE(common::read_json_file(path)["regime"].IsNull());
}

// The desk's own seams: a process refused the lab writer's name at its start hands its window a
// claim that stays refused while the writer's process runs and is taken once that one is gone.
TEST(WindowSeams, TheDesksOwnClaimOnTheLedgerIsTakenOnlyWhenTheWriterIsGone) {
    // The real data directory setting, not a temporary one, because the default seams and the
    // process claim take no directory from the test.
    const std::filesystem::path dir = settings().DIR;
    std::filesystem::create_directories(dir);
    // The name is held by a separate process, since the case under test is one process refused by
    // another. Its answer is awaited before this process makes its claim.
    testing_support::HolderProcess writer([&] {
        return named_mutex::acquire(ledger_writer_name("NQ", true), dir) == named_mutex::Acquire::Acquired ? '1' : '0';
    });
    ASSERT_EQ(writer.answer(), '1');
    testing::internal::CaptureStderr();
    // The process claim succeeds even though the ledger name is refused; only writes_ledger()
    // tells the two apart.
    ASSERT_TRUE(claim_process_instance());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(writes_ledger());
    const GlowmapSeams seams = default_seams();
    ASSERT_TRUE(seams.make_db);
    ASSERT_TRUE(seams.take_ledger) << "the window would open a ledger without the writer's claim";
    EXPECT_FALSE(seams.take_ledger());
    writer.release();
    // An earlier refusal is not remembered: the same seam tries again and now succeeds, which also
    // turns writes_ledger() true for the whole process.
    EXPECT_TRUE(seams.take_ledger());
    EXPECT_TRUE(writes_ledger());
    EXPECT_TRUE(seams.take_ledger()) << "held, and asked again";
}

}  // namespace
