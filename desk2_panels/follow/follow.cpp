/*
 * Switches chart follow on and off and resets the view. A switch writes the flag, then the
 * window's copy, then the plots' fit settings and last the button, so all of them tell the same
 * state. A reset fits the three plots and then switches follow on by the same path. Both entry
 * points run their work through _safe.
 */
#include <QSignalBlocker>

#include "desk2_panels/follow/follow.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "deskkit/fonts.h"

namespace tarsel2_panels {

namespace {

void set_follow_impl(FollowView follow, bool on) {
    // The view is passed by value but this member is a reference, so the write reaches the panel
    // state.
    follow.follow = on;
    if (follow.rec) follow.rec->follow = on;
    // Only switching on touches the plots; switching off leaves their fit settings as they are.
    if (on)
        for (plotkit::Plot* p : {follow.plots.p0, follow.plots.p1, follow.plots.p2}) {
            if (!p) continue;
            p->set_fit_visible_only(true);
            p->set_auto_fit(plotkit::Dim::Y, true);
        }
    QPushButton* b = follow.frame.follow_btn;
    if (!b) return;
    {
        // setChecked emits toggled when the state changes; blocked here, so a slot on that signal
        // does not run for a change made by code.
        const QSignalBlocker quiet(b);
        b->setChecked(on);
    }
    if (on) {
        b->setText("⟲ FOLLOW · ON");
        b->setStyleSheet(QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:11px;"
                                 "font-weight:bold;border:1px solid %2;border-radius:3px;padding:2px 10px;}")
                             .arg(ON_ACCENT, CYN));
    } else {
        b->setText("⟲ FOLLOW · OFF");
        b->setStyleSheet(QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:11px;"
                                 "border:1px solid %3;border-radius:3px;padding:2px 10px;}")
                             .arg(MUTED, BUTTON_BG, LINE));
    }
}

void reset_view_impl(FollowView follow) {
    for (plotkit::Plot* p : {follow.plots.p0, follow.plots.p1, follow.plots.p2}) {
        // Unlike set_follow, which skips a null plot, a reset stops here: plots earlier in the
        // list are already fitted and follow is not switched on.
        if (!p) throw std::logic_error("no plot");
        p->fit();
    }
    set_follow(follow, true);
}

}  // namespace

void set_follow(FollowView follow, bool on) { _safe(set_follow_impl)(follow, on); }
void reset_view(FollowView follow) { _safe(reset_view_impl)(follow); }

}  // namespace tarsel2_panels
