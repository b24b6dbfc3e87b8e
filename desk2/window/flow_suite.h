#pragma once
// What desk 2's window knows of its panel suite: the kit's common calls plus desk 2's own window
// events. The suite's library registers a factory through FlowSuiteRegistry at start; the window
// makes its suite once and calls it only through this interface. Every call but guide_visible
// swallows its own failures.
#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "deskkit/panel_suite.h"
#include "desk2/flow/records.h"

namespace tarsel2 {

class FlowDesk;

// Desk 2's background colour.
inline constexpr const char* BG = "#07070c";

// The suite's record on the window: the plots' follow state (absent counts as on) and the
// widgets it built, by name (the guide overlay among them).
struct T2Record {
    std::optional<bool> follow;
    std::map<std::string, QWidget*> widgets;
};

class FlowSuite : public deskkit::PanelSuite<FlowDesk> {
public:
    // Builds the whole display into the window and sets its t2; a failure throws.
    virtual void install(FlowDesk& win) = 0;
    // Header and desk read.
    virtual void update_strip(FlowDesk& win, const StripPayload& d) = 0;
    virtual void update_read(FlowDesk& win) = 0;
    virtual void set_follow(FlowDesk& win, bool on) = 0;
    virtual void reset_view(FlowDesk& win) = 0;
    virtual void guide_fit(FlowDesk& win) = 0;
    // Data panels.
    virtual void on_series(FlowDesk& win, const SeriesPayload& d) = 0;
    virtual void on_meters(FlowDesk& win, const MetersPayload& d) = 0;
    virtual void on_vol(FlowDesk& win, const VolSnapshot& d) = 0;
    virtual void on_forecast(FlowDesk& win, const ForecastSnapshot& d) = 0;
    virtual void on_barrier(FlowDesk& win, const BoardSnapshot& d) = 0;
    virtual void on_playbook(FlowDesk& win, const PlaybookResult& d) = 0;
    virtual void on_trust(FlowDesk& win, const TrustStats& d) = 0;
    virtual void on_touch_marks(FlowDesk& win, const TouchMarks& marks) = 0;
};

using FlowSuiteRegistry = deskkit::SuiteRegistry<FlowSuite>;

}  // namespace tarsel2
