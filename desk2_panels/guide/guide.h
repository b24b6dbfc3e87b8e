#pragma once
// The guide overlay: the whole desk in plain English over the window, with its close button and
// the key filter that lets Esc and F1 close it while it holds the focus.
#include <QObject>
#include <QPushButton>
#include <QScrollArea>

namespace tarsel2_panels {

struct FlowPanelState;

// Esc or F1 (whatever the modifiers) on a watched object closes the guide and is consumed;
// everything else passes. It never opens the guide.
class GuideKeys : public QObject {
public:
    GuideKeys(QObject* parent, FlowPanelState& t2) : QObject(parent), t2_(&t2) {}
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    FlowPanelState* t2_;
};

// The overlay's scroll area: its text scrolls in a viewport that starts below the close button's
// band, so no line ever runs under the button.
class GuideArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void set_top_band(int px) { setViewportMargins(0, px, 0, 0); }
};

struct GuideHandles {
    QScrollArea* guide = nullptr;
    QPushButton* guide_close = nullptr;
    GuideKeys* guide_flt = nullptr;
};

// Builds the overlay over win, hidden, with no geometry until the first fit.
GuideHandles build_guide(QWidget& win, FlowPanelState& t2);

}  // namespace tarsel2_panels
