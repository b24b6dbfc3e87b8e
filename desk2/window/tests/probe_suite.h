/*
 * Declares two FlowSuite implementations that differ in where they keep their state.
 * RecordingSuite holds its state in statics, so it is reachable without an instance and shared by
 * all instances. ProbeSuite has no fields and works on the labels and the follow flag kept in the
 * desk's t2. Each is put in place by its static register_it, which hands FlowSuiteRegistry a
 * factory.
 */
#pragma once
// Two stand-in panel suites for the window's tests: one that records every call, one that shows
// the worker's live readings as plain text rows (for looking at the desk offscreen).
#include <string>
#include <vector>

#include "desk2/window/flow_desk.h"

namespace tarsel2_testing {

// Tests call register_it first, then read the static accessors. The state isn't locked, so the
// callbacks and the reading test belong on one thread.
class RecordingSuite : public tarsel2::FlowSuite {
public:
    static std::vector<std::string>& calls();
    static bool& guide();
    // Member count of the document in the latest on_trust call, or 99 if none came since reset().
    static std::size_t& trust_members();
    static void reset();
    static void register_it();

    bool guide_visible(tarsel2::FlowDesk& win) override;
    void toggle_guide(tarsel2::FlowDesk& win, std::optional<bool> force) override;
    void install(tarsel2::FlowDesk& win) override;
    void update_strip(tarsel2::FlowDesk& win, const tarsel2::StripPayload& d) override;
    void update_read(tarsel2::FlowDesk& win) override;
    void set_follow(tarsel2::FlowDesk& win, bool on) override;
    void reset_view(tarsel2::FlowDesk& win) override;
    void guide_fit(tarsel2::FlowDesk& win) override;
    void on_series(tarsel2::FlowDesk& win, const tarsel2::SeriesPayload& d) override;
    void on_meters(tarsel2::FlowDesk& win, const tarsel2::MetersPayload& d) override;
    void on_vol(tarsel2::FlowDesk& win, const tarsel2::VolSnapshot& d) override;
    void on_forecast(tarsel2::FlowDesk& win, const tarsel2::ForecastSnapshot& d) override;
    void on_barrier(tarsel2::FlowDesk& win, const tarsel2::BoardSnapshot& d) override;
    void on_playbook(tarsel2::FlowDesk& win, const tarsel2::PlaybookResult& d) override;
    void on_trust(tarsel2::FlowDesk& win, const tarsel2::TrustStats& d) override;
    void on_touch_marks(tarsel2::FlowDesk& win, const tarsel2::TouchMarks& marks) override;
};

// Text rows of the strip, the meters and the series, refreshed on every signal.
class ProbeSuite : public tarsel2::FlowSuite {
public:
    static void register_it();
    // Stays false even after toggle_guide with force true, as that method ignores its argument.
    bool guide_visible(tarsel2::FlowDesk&) override { return false; }
    void toggle_guide(tarsel2::FlowDesk&, std::optional<bool>) override {}
    void install(tarsel2::FlowDesk& win) override;
    void update_strip(tarsel2::FlowDesk& win, const tarsel2::StripPayload& d) override;
    void update_read(tarsel2::FlowDesk&) override {}
    // Only stores the flag; no row is redrawn, because the labels show the latest record whether
    // follow is on or off.
    void set_follow(tarsel2::FlowDesk& win, bool on) override { win.t2.follow = on; }
    // Leaves win.t2.follow as it is, unlike RecordingSuite, whose reset_view turns it back on.
    void reset_view(tarsel2::FlowDesk&) override {}
    void guide_fit(tarsel2::FlowDesk&) override {}
    void on_series(tarsel2::FlowDesk& win, const tarsel2::SeriesPayload& d) override;
    void on_meters(tarsel2::FlowDesk& win, const tarsel2::MetersPayload& d) override;
    void on_vol(tarsel2::FlowDesk& win, const tarsel2::VolSnapshot& d) override;
    void on_forecast(tarsel2::FlowDesk& win, const tarsel2::ForecastSnapshot& d) override;
    void on_barrier(tarsel2::FlowDesk& win, const tarsel2::BoardSnapshot& d) override;
    // Playbook results and touch marks have no row, so both are dropped.
    void on_playbook(tarsel2::FlowDesk&, const tarsel2::PlaybookResult&) override {}
    void on_trust(tarsel2::FlowDesk& win, const tarsel2::TrustStats& d) override;
    void on_touch_marks(tarsel2::FlowDesk&, const tarsel2::TouchMarks&) override {}
};

}  // namespace tarsel2_testing
