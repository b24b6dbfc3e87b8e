// Desk 2's window meets its panels here: one suite per window, holding that window's panel state.
#include <memory>

#include "desk2/window/flow_desk.h"
#include "desk2_panels/suite.h"
#include "desk2_panels/tarsel2_panels.h"

namespace tarsel2_panels {

namespace {

// Each override but install drops its desk argument and forwards to the free function of the same
// name with this object's panel state. The calls are spelt with their namespace because the member
// of the same name hides the free function inside the class.
class FlowPanels final : public tarsel2::FlowSuite {
public:
    // The record pointer goes in before the build, so whatever the build sets up can already reach
    // it through the state. It points into win itself, so it holds only as long as that window.
    void install(tarsel2::FlowDesk& win) override {
        t2_.rec = &win.t2;
        tarsel2_panels::install(win, t2_);
    }
    bool guide_visible(tarsel2::FlowDesk&) override { return tarsel2_panels::guide_visible(t2_); }
    void toggle_guide(tarsel2::FlowDesk&, std::optional<bool> force) override {
        tarsel2_panels::toggle_guide(t2_, force);
    }
    void update_strip(tarsel2::FlowDesk&, const tarsel2::StripPayload& d) override {
        tarsel2_panels::update_strip(t2_, d);
    }
    void update_read(tarsel2::FlowDesk&) override { tarsel2_panels::update_read(t2_); }
    void set_follow(tarsel2::FlowDesk&, bool on) override { tarsel2_panels::set_follow(t2_, on); }
    void reset_view(tarsel2::FlowDesk&) override { tarsel2_panels::reset_view(t2_); }
    void guide_fit(tarsel2::FlowDesk&) override { tarsel2_panels::guide_fit(t2_); }
    void on_series(tarsel2::FlowDesk&, const tarsel2::SeriesPayload& d) override {
        tarsel2_panels::on_series(t2_, d);
    }
    void on_meters(tarsel2::FlowDesk&, const tarsel2::MetersPayload& d) override {
        tarsel2_panels::on_meters(t2_, d);
    }
    void on_vol(tarsel2::FlowDesk&, const tarsel2::VolSnapshot& d) override { tarsel2_panels::on_vol(t2_, d); }
    void on_forecast(tarsel2::FlowDesk&, const tarsel2::ForecastSnapshot& d) override {
        tarsel2_panels::on_forecast(t2_, d);
    }
    void on_barrier(tarsel2::FlowDesk&, const tarsel2::BoardSnapshot& d) override {
        tarsel2_panels::on_barrier(t2_, d);
    }
    void on_playbook(tarsel2::FlowDesk&, const tarsel2::PlaybookResult& d) override {
        tarsel2_panels::on_playbook(t2_, d);
    }
    void on_trust(tarsel2::FlowDesk&, const tarsel2::TrustStats& d) override { tarsel2_panels::on_trust(t2_, d); }
    void on_touch_marks(tarsel2::FlowDesk&, const tarsel2::TouchMarks& marks) override {
        tarsel2_panels::on_touch_marks(t2_, marks);
    }

private:
    // Held by value, so each suite has its own handles, follow flag and latest values, and two
    // windows never share them.
    FlowPanelState t2_;
};

}  // namespace

void register_suite() {
    // Registers a factory, not an object: each call makes a new FlowPanels whose state starts from
    // its defaults.
    tarsel2::FlowSuiteRegistry::set([] { return std::make_unique<FlowPanels>(); });
}

}  // namespace tarsel2_panels
