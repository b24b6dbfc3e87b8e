// The F1 guide overlay: a plain-language explanation of the desk over the window.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1_panels/suite.h"
#include "deskkit/fonts.h"

namespace tarsel_panels {

namespace {

// Builds the overlay once, as a child of the window that sits in no layout, so toggle_guide places
// it by hand.
QFrame* build_guide(Glowmap& win) {
    // Owned here until complete: a failed build leaves nothing behind in the window.
    auto frame = std::make_unique<QFrame>(&win);
    frame->setStyleSheet(QString("QFrame{background:%1;border:1px solid %2;}")
                             .arg(QString::fromStdString(plotkit::css_rgba(palette::BG, "242")), palette::GUIDE_EDGE));
    auto* v = new QVBoxLayout(frame.get());
    v->setContentsMargins(18, 10, 18, 12);
    auto* top = new QHBoxLayout();
    top->addStretch(1);
    auto* close = new QPushButton("\xE2\x9C\x95  CLOSE");
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:12px;border:1px solid %3;"
                "border-radius:3px;padding:3px 12px;}QPushButton:hover{background:%4;}")
            .arg(palette::DOM_ASK, palette::CLOSE_BG, palette::CLOSE_EDGE, palette::CLOSE_HOVER));
    // The guide exists by the time this can be clicked, so toggle_guide only hides it. An
    // exception must not leave a slot into Qt's event loop.
    QObject::connect(close, &QPushButton::clicked, frame.get(),
                     [&win] { gex_glowmap::quietly([&] { toggle_guide(win, false); }); });
    top->addWidget(close);
    v->addLayout(top);
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("background:transparent;");
    auto* text = new QLabel(QString::fromStdString(GUIDE_TEXT()));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    // QLabel derives from QFrame, so the frame's own rule would otherwise give the text a second
    // background and border.
    text->setStyleSheet("background:transparent;border:none;");
    scroll->setWidget(text);
    v->addWidget(scroll, 1);
    // From here the window, as Qt parent, deletes the frame.
    return frame.release();
}

}  // namespace

// An empty force flips the guide, a value sets it. The first call builds it, even one that asks to
// hide.
void toggle_guide(Glowmap& win, std::optional<bool> force) {
    if (!tl_of(win)) return;
    PanelState& tl = *tl_of(win);
    if (!tl.flow.guide) {
        QFrame* g = build_guide(win);
        tl.flow.guide = g;
        // The explicit hide keeps the window's own show from opening the guide and makes a first
        // unforced toggle open it.
        g->hide();
    }
    QWidget& g = *tl.flow.guide;
    // isHidden ignores the parent: with the window itself hidden, isVisible would call an open
    // guide closed.
    const bool show = force ? *force : g.isHidden();
    if (show) {
        // Sized on each show, not while open: a 1400 by 900 window gives 1280 by 780, while one
        // 500 wide gives the 400 floor, not 380.
        g.setGeometry(60, 60, std::max(400, win.width() - 120), std::max(300, win.height() - 120));
        g.raise();
        g.show();
    } else {
        g.hide();
    }
}

// False without panel state and before the first toggle has built the guide.
bool guide_visible(Glowmap& win) { return tl_of(win) && tl_of(win)->flow.guide && !tl_of(win)->flow.guide->isHidden(); }

}  // namespace tarsel_panels
