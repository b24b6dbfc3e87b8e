/*
 * Builds real desk windows over a recording panel suite and checks what reaches the suite, what
 * each key does and what a close leaves behind. Most tests silence the core's stages and drive the
 * sink or the window by hand, then run the Qt event loop so that queued signals arrive. The
 * recorded calls are static and shared by all tests, so a test clears them before the part it
 * measures. Cases that end the process run in a child of their own. The last test uses live stages
 * on a simulated market instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "desk2/flow/tests/core_fixture.h"
#include "desk2/window/tests/probe_suite.h"
#include "deskkit/finish.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "registry/data_files.h"
#include "testing/temp_dir.h"
#include "platform/tarsel_web_export/tarsel_web_export.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

using tarsel2::DeskConfig;
using tarsel2::FlowDesk;
using tarsel2_testing::CoreRig;
using tarsel2_testing::RecordingSuite;

// Qt allows one application object per process, so the first caller makes it and the rest share
// it. The platform variable must be set before the constructor reads it. The arguments are static
// because Qt keeps references to them for as long as the application lives.
QApplication& app() {
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tarsel2_window_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

// Runs the event loop for at least the given time, and at least once even for zero. Signals queued
// from another thread are delivered only while events are processed, so a test must pump before it
// looks at the suite.
void pump(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
}

// A desk on an offline client whose stages do nothing unless a test says otherwise.
struct DeskRig : CoreRig {
    // Every call on one rig names the same ledger file, so a second desk on that rig opens what
    // the first one left.
    DeskConfig config(std::function<void(tarsel2::FlowCore&)> prepare = {}) {
        DeskConfig c;
        c.settings = settings();
        c.db_path = dir / "desk_ledger.db";
        c.seams = seams();
        c.prepare = [prepare](tarsel2::FlowCore& core) {
            // The empty stages go in first, so that a stage set by the test's own prepare replaces
            // its empty one and stays.
            for (const auto& st : core.stages()) core.set_stage(st.key, [](double) {});
            if (prepare) prepare(core);
        };
        return c;
    }
};

// Leaves out install and guide_fit. The latter comes with every resize, and how many of those a
// window gets is up to the platform. The filter works on a copy, so the record itself is
// untouched.
std::vector<std::string> calls_after_install() {
    auto c = RecordingSuite::calls();
    c.erase(std::remove_if(c.begin(), c.end(), [](const std::string& s) { return s == "install" || s == "guide_fit"; }),
            c.end());
    return c;
}

TEST(FlowDesk, NoSuiteRegisteredFailsConstruction) {
    app();
    DeskRig rig;
    // An empty factory stands for a program that linked no suite. It stays in the registry
    // afterwards, which is why the other tests register theirs before building a window.
    tarsel2::FlowSuiteRegistry::set({});
    EXPECT_THROW(FlowDesk w(rig.config()), std::runtime_error);
}

TEST(FlowDesk, RoutesEverySignalAcrossThreadsInOrder) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    FlowDesk w(rig.config());
    EXPECT_EQ(RecordingSuite::calls().front(), "install");
    EXPECT_TRUE(w.t2.follow.value_or(false));
    // Lets anything sent during start-up arrive now, so that clearing the record removes it too.
    pump(0.05);
    RecordingSuite::calls().clear();
    const tarsel2::Sink& s = w.worker->core().sink;
    // The window lives in the main thread, so signals emitted here are queued for it. Coming from
    // one thread, they keep their order, and the suite sees them once the pump below runs. Meters,
    // forecast and barrier are each followed by update_read, as their slots refresh the desk read
    // as well.
    std::thread slow([&] {
        s.metersReady(std::make_shared<const tarsel2::MetersPayload>());
        s.volReady(std::make_shared<const tarsel2::VolSnapshot>());
        s.forecastReady(std::make_shared<const tarsel2::ForecastSnapshot>());
        s.barrierReady(std::make_shared<const tarsel2::BoardSnapshot>());
        s.seriesReady(std::make_shared<const tarsel2::SeriesPayload>());
        s.playbookReady(std::make_shared<const tarsel2::PlaybookResult>());
        s.trustReady(std::make_shared<const tarsel2::TrustStats>());
        s.stripReady(std::make_shared<const tarsel2::StripPayload>());
        s.touchMarks(std::make_shared<const tarsel2::TouchMarks>());
    });
    slow.join();
    pump(0.1);
    EXPECT_EQ(calls_after_install(),
              (std::vector<std::string>{"on_meters", "update_read", "on_vol", "on_forecast", "update_read", "on_barrier",
                                        "update_read", "on_series", "on_playbook", "on_trust", "update_strip",
                                        "on_touch_marks"}));
    w.close();
}

// sendEvent returns after the event has been handled, parents included, so the suite's record is
// complete at once. Changes of the window's state still need a pump.
void key(QWidget& w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool* accepted = nullptr) {
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(&w, &e);
    if (accepted) *accepted = e.isAccepted();
}

TEST(FlowDesk, KeysActOnTheKeyCodeAlone) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    FlowDesk w(rig.config());
    w.show();
    pump(0.05);
    RecordingSuite::calls().clear();
    key(w, Qt::Key_A);                       // follow starts on: the first A turns it off
    key(w, Qt::Key_A, Qt::ShiftModifier);    // Shift+A as A
    key(w, Qt::Key_R, Qt::ControlModifier);  // Ctrl+R as R
    key(w, Qt::Key_F1);
    EXPECT_EQ(calls_after_install(),
              (std::vector<std::string>{"set_follow:off", "set_follow:on", "reset_view", "toggle_guide:show"}));

    // The guide is still open from F1 above, so the two Escapes that follow show the order: the
    // first closes the guide, the second leaves full screen.
    key(w, Qt::Key_F11);
    pump(0.05);
    EXPECT_TRUE(w.isFullScreen());
    bool accepted = false;
    key(w, Qt::Key_Escape, Qt::NoModifier, &accepted);  // the guide goes, full screen stays
    EXPECT_TRUE(accepted);
    pump(0.05);
    EXPECT_FALSE(RecordingSuite::guide());
    EXPECT_TRUE(w.isFullScreen());
    key(w, Qt::Key_Escape);
    pump(0.05);
    EXPECT_FALSE(w.isFullScreen());
    key(w, Qt::Key_F11);
    key(w, Qt::Key_F11);  // twice: back to the normal window
    pump(0.05);
    EXPECT_FALSE(w.isFullScreen());

    RecordingSuite::calls().clear();
    key(w, Qt::Key_Escape, Qt::NoModifier, &accepted);  // nothing to do, still consumed
    EXPECT_TRUE(accepted);
    key(w, Qt::Key_X, Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);  // other keys go to the base class
    EXPECT_TRUE(calls_after_install().empty());
    w.close();
}

// A key left unhandled inside a floated dock reaches the window as from a docked child.
TEST(FlowDesk, KeysFromAFloatedDock) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    FlowDesk w(rig.config());
    auto* dock = new QDockWidget("d", &w);
    auto* inside = new QPushButton("in the dock");
    // The button has no use for these keys, so they climb to its dock. Once floated, the dock is a
    // window and the climb ends there; the filter the desk put on the dock takes over.
    dock->setWidget(inside);
    w.addDockWidget(Qt::BottomDockWidgetArea, dock);
    w.show();
    // The desk installs its filter when it is told that the dock was polished, an event that
    // arrives while events run. This pump therefore comes before any key is sent.
    pump(0.05);
    dock->setFloating(true);
    pump(0.05);
    ASSERT_TRUE(dock->isWindow());
    RecordingSuite::calls().clear();
    for (int k : {Qt::Key_A, Qt::Key_R, Qt::Key_F1, Qt::Key_Escape}) key(*inside, k);
    EXPECT_EQ(calls_after_install(),
              (std::vector<std::string>{"set_follow:off", "reset_view", "toggle_guide:show", "toggle_guide:hide"}));
    key(*inside, Qt::Key_F11);
    pump(0.05);
    EXPECT_TRUE(w.isFullScreen());
    key(*inside, Qt::Key_Escape);
    pump(0.05);
    EXPECT_FALSE(w.isFullScreen());
    // Starts as true, so the false expected below must come from the event itself.
    bool accepted = true;
    key(*inside, Qt::Key_X, Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    w.close();
}

TEST(FlowDesk, TrustFileMissingGoodThenMalformed) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    FlowDesk w(rig.config());
    auto& core = w.worker->core();
    // Loads the file on another thread, as the slow loop would, and joins before pumping, so the
    // result is already queued when events run. The answer is the number of members the suite last
    // saw: 3 for generated, ofi and eod.
    const auto reload = [&] {
        std::thread t([&] { core._load_trust(); });
        t.join();
        pump(0.05);
        return RecordingSuite::trust_members();
    };
    EXPECT_EQ(reload(), 0u);
    testing_support::write_text(core.settings.STATS_JSON, R"({"generated": "x", "ofi": {}, "eod": {}})");
    EXPECT_EQ(reload(), 3u);
    testing_support::write_text(core.settings.STATS_JSON, R"({"generated": "x", )");
    EXPECT_EQ(reload(), 0u);  // a bad file empties the panel rather than keeping old figures
    w.close();
}

// Keeps the strip part of each snapshot as JSON text. A failing export throws before it stores
// anything, so got counts successes alone.
struct Exporter : tarsel_web_export::Exporter {
    std::vector<std::string> got;
    bool fail = false;
    void desk1(const common::JsonValue&) override {}
    void desk2(const common::JsonValue& snap) override {
        if (fail) throw std::runtime_error("export down");
        got.push_back(common::to_json(common::get_object(snap, "strip")));
    }
};

TEST(FlowDesk, StripGoesToAnExporterInstalledLaterOrFailing) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    FlowDesk w(rig.config());
    auto ex = std::make_shared<Exporter>();
    bool installed = false;
    // The loader refers to locals of this test, so it is taken out again before they go.
    tarsel_web_export::set_loader([&]() -> std::shared_ptr<tarsel_web_export::Exporter> {
        return installed ? ex : nullptr;
    });
    const auto strip = [&](double px) {
        auto d = std::make_shared<tarsel2::StripPayload>();
        d->px = px;
        d->book_n = 7;
        w.worker->core().sink.stripReady(d);
        pump(0.05);
    };
    strip(21000.0);  // none yet: asked again next time
    installed = true;
    strip(21001.0);
    ex->fail = true;
    strip(21002.0);
    // The panel is updated before the export is tried, so all three strips show. Only the second
    // is exported: the first finds no exporter and the third throws inside the window's catch.
    EXPECT_EQ(std::count(RecordingSuite::calls().begin(), RecordingSuite::calls().end(), "update_strip"), 3);
    ASSERT_EQ(ex->got.size(), 1u);
    EXPECT_NE(ex->got[0].find("\"px\": 21001.0"), std::string::npos) << ex->got[0];
    EXPECT_NE(ex->got[0].find("\"book_n\": 7"), std::string::npos);
    tarsel_web_export::set_loader({});
    w.close();
}

TEST(FlowDesk, CloseWithAStageBlockedForTwentySeconds) {
    // This style runs the child as a fresh start of the test program instead of a bare fork, which
    // matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app();
            RecordingSuite::register_it();
            DeskRig rig;
            auto* w = new FlowDesk(rig.config([](tarsel2::FlowCore& core) {
                // Far longer than any wait on the close path. The stop's 2 s and the window's 3 s
                // add up to 5, inside the limit of 6 below, while a close that joined this stage
                // would take about 20.
                core.set_stage("1", [](double) { std::this_thread::sleep_for(std::chrono::seconds(20)); });
            }));
            w->show();
            pump(0.3);
            const auto t0 = std::chrono::steady_clock::now();
            w->close();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::_Exit(took < 6.0 && !w->isVisible() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The window's own background stays off the tooltips of whatever it holds.
TEST(FlowDesk, TooltipsKeepTheirBackground) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    FlowDesk w(rig.config());
    // Set on the whole application, so this sheet and the window's own both bear on the tooltip; a
    // window rule without a selector would win over it.
    qApp->setStyleSheet("QToolTip{background-color:#14141f;border:1px solid #39d0ff;padding:9px 11px;}");
    auto* b = new QPushButton("b");
    w.setCentralWidget(b);
    w.show();
    pump(0.05);
    QToolTip::showText(b->mapToGlobal(QPoint(4, 4)), "a tip", b);
    pump(0.05);
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    // Qt's tooltip class is private, so the loop above finds it by class name among the visible
    // top-level widgets.
    ASSERT_NE(tip, nullptr);
    // The point (4, 4) lies past the 1 px border and inside the padding, so it shows plain
    // background and no text.
    EXPECT_EQ(tip->grab().toImage().pixelColor(4, 4).name().toStdString(), "#14141f");
    QToolTip::hideText();
    // The application is shared, so the sheet must not stay on for later tests.
    qApp->setStyleSheet({});
    w.close();
}

// A stage still busy 3 s after close (past stop's 2 s wait): the window's own teardown leaves the
// slow thread every engine it uses, and the program's close path ends the process at once.
TEST(FlowDesk, CloseWithAStageBlockedPastTheWait) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Returns a window that was closed while stage 1 was still asleep. The two flags belong to the
    // caller and are written from the slow thread, so they must outlive that stage.
    const auto blocked_desk = [](std::atomic<bool>& entered, std::atomic<bool>& left) {
        app();
        RecordingSuite::register_it();
        auto* rig = new DeskRig;  // outlives the window, as the process's own client and clock do
        auto w = std::make_unique<FlowDesk>(rig->config([&](tarsel2::FlowCore& core) {
            core.set_stage("1", [&](double) {
                entered = true;
                std::this_thread::sleep_for(std::chrono::seconds(3));
                left = true;
            });
            // Touches the core's data after the long stage. If the window's teardown had freed the
            // core, this would run on dead memory.
            core.set_stage("5", [&core](double) { core.series.px_hist.clear(); });
        }));
        w->show();
        while (!entered) pump(0.01);
        w->close();
        return w;
    };
    // The window is destroyed in the middle of the stage, yet the core pointer stays valid because
    // the destructor parks the worker for the life of the process. The child then waits for the
    // stage and the loop to end. It exits with 0 only if the stage was really busy at close;
    // otherwise the case would prove nothing.
    EXPECT_EXIT(
        {
            std::atomic<bool> entered{false};
            std::atomic<bool> left{false};
            auto w = blocked_desk(entered, left);
            tarsel2::FlowCore* core = &w->worker->core();
            const bool busy_at_close = w->threads_running() && !left;
            w.reset();
            while (!left) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rest of that pass
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (core->slow_running() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::_Exit(busy_at_close && left && !core->slow_running() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Here the process must end with the desk's own status 7 while the stage still sleeps. Should
    // finish_desk return, the child exits with 1 or with 10 plus the status, 17 for a 7, and
    // neither matches.
    EXPECT_EXIT(
        {
            std::atomic<bool> entered{false};
            std::atomic<bool> left{false};
            const int status = deskkit::finish_desk(blocked_desk(entered, left), 7,
                                                    [](FlowDesk& d) { return d.threads_running(); });
            std::_Exit(left ? 1 : 10 + status);  // reached only when the process was not ended at once
        },
        ::testing::ExitedWithCode(7), "");
}

// Another program holds the ledger at close: the queued minute row and event are kept beside it
// and said, and the next start (the ledger free) writes each once and removes the file.
TEST(FlowDesk, RowsAHeldLedgerKeepsAtCloseGoInOnceAtTheNextStart) {
    app();
    RecordingSuite::register_it();
    DeskRig rig;
    const std::filesystem::path path = rig.config().db_path;
    const std::filesystem::path pending = path.parent_path() / data_files::TARSEL2_LAB_PENDING_JSON;
    { tarsel2_db::T2DB create(path); }
    std::filesystem::path events;
    {
        tarsel_sqlite::Connection holder(path, tarsel_sqlite::Access::read_write, 100);
        // An exclusive transaction keeps other connections from writing, so the desk's rows can
        // only queue. It is committed after the close, once the final drain has had to give up.
        holder.locked([](tarsel_sqlite::Session& s) { s.exec("BEGIN EXCLUSIVE"); });
        FlowDesk w(rig.config());
        events = w.worker->core().settings.EVENTS_LOG;
        // This row and the event below are the 2 rows named in the message checked later.
        w.db->log_minute({{"px", tarsel_sqlite::Value(21000.0)}});
        w.db->log_ev({"SWEEP", 1, 21001.0, 12.0, {}, {}, {}});
        w.close();
        holder.locked([](tarsel_sqlite::Session& s) { s.exec("COMMIT"); });
    }
    ASSERT_TRUE(std::filesystem::exists(pending));
    EXPECT_NE(testing_support::read_text(events).find("ledger: 2 rows not written at close are kept in " +
                                                      pending.string()),
              std::string::npos)
        << testing_support::read_text(events);
    {
        FlowDesk w(rig.config());
        // A true flush means the queue was written in time, so the counts below don't race the
        // writer's thread.
        ASSERT_TRUE(w.db->flush(10.0));
        w.close();
    }
    EXPECT_FALSE(std::filesystem::exists(pending));
    const auto ro = tarsel_sqlite::open_read_only(path);
    // One row in each table shows that nothing was lost and that the kept rows were not written
    // twice.
    EXPECT_EQ(ro->query("SELECT px FROM flow_desk_log").size(), 1u);
    EXPECT_EQ(ro->query("SELECT kind FROM flow_events").size(), 1u);
}

// The desk over a probe suite on bridge_sim's NQ market: the live values reach the window.
TEST(FlowDesk, ProbeSuiteShowsLiveBridgeSimValues) {
    app();
    tarsel2_testing::ProbeSuite::register_it();
    CoreRig rig;
    bridge_sim_testing::LiveBridge live(bridge_sim_testing::nq_config(120));
    // The configuration is filled by hand without the silencing prepare, so the core's real stages
    // run on the simulated feed and the system clock.
    DeskConfig c;
    c.settings = rig.settings();
    c.db_path = rig.dir / "probe_ledger.db";
    c.seams = rig.seams_on(*live.client, common::system_clock());
    FlowDesk w(std::move(c));
    w.resize(1500, 400);
    w.show();
    // Real time has to pass here, since the stages follow the system clock and the labels fill
    // only after their first results.
    pump(7.0);
    const auto text = [&](const char* name) {
        return static_cast<QLabel*>(w.t2.widgets.at(name))->text().toStdString();
    };
    EXPECT_NE(text("strip").find("LIVE  px "), std::string::npos) << text("strip");
    // A dash after px, or a book of 0, would mean the strip was drawn without market data.
    EXPECT_EQ(text("strip").find("px —"), std::string::npos) << text("strip");
    EXPECT_EQ(text("strip").find("book 0 "), std::string::npos) << text("strip");
    EXPECT_EQ(text("meters").find("waiting"), std::string::npos);
    EXPECT_EQ(text("series").find("waiting"), std::string::npos);
    EXPECT_NE(text("trust").find("no forward stats yet"), std::string::npos);
    EXPECT_NE(text("vol").find("atm_iv 0."), std::string::npos) << text("vol");
    EXPECT_EQ(text("barrier").find("waiting"), std::string::npos);
    // With the variable set, the window is also saved as a picture at that path; no check depends
    // on it.
    if (const char* png = std::getenv("TARSEL2_PROBE_PNG")) w.grab().save(png);
    w.close();
}

}  // namespace
