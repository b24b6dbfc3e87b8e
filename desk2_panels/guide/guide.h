#pragma once
// The guide overlay: the whole desk in plain English over the window, with its close button and
// the key filter that lets Esc and F1 close it while it holds the focus.
#include <QMainWindow>
#include <QObject>
#include <QPushButton>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <utility>

namespace tarsel2_panels {

// Esc or F1 (whatever the modifiers) on a watched object closes the guide and is consumed;
// everything else passes (close closes it). It never opens the guide.
class GuideKeys : public QObject {
public:
    GuideKeys(QObject* parent, std::function<void()> close) : QObject(parent), close_(std::move(close)) {}
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    std::function<void()> close_;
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

// Builds the overlay over win, hidden, with no geometry until the first fit; its close button
// and keys call on_close.
GuideHandles build_guide(QWidget& win, std::function<void()> on_close);

// What the guide's operations act on: the overlay and the window it covers.
struct GuideView {
    GuideHandles& guide;
    QMainWindow* win;
};

void guide_fit(GuideView guide);                                // guarded
void toggle_guide(GuideView guide, std::optional<bool> force);  // guarded
bool guide_visible(const GuideHandles& guide);

}  // namespace tarsel2_panels
