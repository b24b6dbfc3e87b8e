/*
 * Places, shows and hides the guide overlay. Showing always refits first, so the overlay matches
 * the window's current size.
 */
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/guide/guide.h"

namespace tarsel2_panels {

namespace {

void guide_fit_impl(GuideView guide) {
    QScrollArea* g = guide.guide.guide;
    if (!g || !guide.win) return;
    // A 1500 by 900 window gives a guide of 1408 by 820 at (46, 40).
    g->setGeometry(guide.win->rect().adjusted(46, 40, -46, -40));
    QPushButton* b = guide.guide.guide_close;
    if (!b) return;
    // Sized first, since the position and the top band below are computed from the button's width
    // and height.
    b->adjustSize();
    b->move(g->width() - b->width() - 26, 10);
    b->raise();
    // Leaves 10 px above and below the button: one 28 px high gives a band of 48.
    if (auto* area = dynamic_cast<GuideArea*>(g)) area->set_top_band(b->height() + 2 * 10);
}

void toggle_guide_impl(GuideView guide, std::optional<bool> force) {
    QScrollArea* g = guide.guide.guide;
    if (!g) return;
    // Without force the call flips the current state; with it, repeating the call changes nothing.
    const bool show = force ? *force : !g->isVisible();
    if (show) {
        guide_fit(guide);
        g->show();
        g->raise();
    } else {
        g->hide();
    }
}

}  // namespace

void guide_fit(GuideView guide) { _safe(guide_fit_impl)(guide); }
void toggle_guide(GuideView guide, std::optional<bool> force) { _safe(toggle_guide_impl)(guide, force); }
bool guide_visible(const GuideHandles& guide) { return guide.guide && guide.guide->isVisible(); }

}  // namespace tarsel2_panels
