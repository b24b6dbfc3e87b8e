#pragma once
// The window's top: the header strip, the DESK READ line and the tool row.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "desk2/flow/records.h"
#include "desk2_panels/merged/desk_state.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

inline constexpr const char* STRIP_WARMING = "TARSEL 2 · FLOW DESK — warming up, waiting for the bridge…";
inline constexpr const char* READ_COLLECTING = "DESK READ · collecting…";

struct FrameHandles {
    QLabel* strip = nullptr;
    QLabel* read = nullptr;
    QPushButton* follow_btn = nullptr;
};

// Adds the strip, the read line and the tool row to v; the follow button's toggle calls follow,
// the guide button's click guide.
FrameHandles build_frame(QVBoxLayout& v, std::function<void(bool)> follow, std::function<void()> guide);

// What the strip update draws on: the strip, the merged values, its clock and the market shown.
struct StripView {
    FrameHandles& frame;
    FlowDeskState& state;
    const common::Clock* clock;
    const tarsel_instruments::Registry& registry;
    // The read line is redrawn from here when the feed's state changes.
    const std::optional<std::shared_ptr<const tarsel2::TrustStats>>& trust_stats;
    const tarsel_instruments::Registry& market() const { return registry; }
};

// What the desk read draws from: the read line, the merged values and the trust statistics.
struct ReadView {
    FrameHandles& frame;
    const FlowDeskState& state;
    const std::optional<std::shared_ptr<const tarsel2::TrustStats>>& trust_stats;
};

void update_strip(StripView strip, const tarsel2::StripPayload& d);  // guarded
bool _earning(const ReadView& desk_read, const char* cell, bool fallback = true);
void update_read(ReadView desk_read);  // guarded
// Holds the read line's height for its longest forms from the start.
void reserve_read(FrameHandles& frame);

}  // namespace tarsel2_panels
