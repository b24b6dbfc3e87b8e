#pragma once
// The chart follow: the follow flag, the follow button and the plots' automatic ranges.
#include "desk2/window/flow_suite.h"
#include "desk2_panels/frame/frame.h"
#include "desk2_panels/plots/plots.h"

namespace tarsel2_panels {

// What the follow acts on: the flag and the window's copy of it, the plots and the button.
struct FollowView {
    bool& follow;
    tarsel2::T2Record* rec;
    PlotHandles& plots;
    FrameHandles& frame;
};

void set_follow(FollowView follow, bool on);  // guarded
void reset_view(FollowView follow);           // guarded

}  // namespace tarsel2_panels
