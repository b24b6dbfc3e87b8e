#pragma once
// The window's top: the header strip, the DESK READ line and the tool row.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarsel2_panels {

inline constexpr const char* STRIP_WARMING = "TARSEL 2 · FLOW DESK — warming up, waiting for the bridge…";
inline constexpr const char* READ_COLLECTING = "DESK READ · collecting…";

struct FrameHandles {
    QLabel* strip = nullptr;
    QLabel* read = nullptr;
    QPushButton* follow_btn = nullptr;
};

struct FlowPanelState;

// Adds the strip, the read line and the tool row to v; the buttons act on t2.
FrameHandles build_frame(QVBoxLayout& v, FlowPanelState& t2);

}  // namespace tarsel2_panels
