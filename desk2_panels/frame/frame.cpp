/*
 * Builds the rows at the top of the window, in the order they are added to the caller's layout:
 * strip, read line, then a row of buttons and key hints. The two labels start with placeholder
 * texts, and their pointers go back in FrameHandles so that update_strip and update_read can
 * rewrite them later. The buttons hold no desk logic: each passes its signal to the callback it
 * was given.
 */
#include "desk2_panels/frame/frame.h"

#include <QHBoxLayout>

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"
#include "deskkit/fonts.h"

namespace tarsel2_panels {

namespace {

QString tipq(const char* key) { return QString::fromStdString(tip(key)); }

// Makes a label without a parent; it gets its owner when the caller adds it to a layout that sits
// on a widget.
QLabel* line(const QString& text, const QString& css, bool wrap, const char* tip_key) {
    auto* l = new QLabel(text);
    l->setStyleSheet(_only("QLabel", css));
    // With the format fixed, every text set later is parsed as markup, so text from outside has to
    // be escaped before it reaches the label, as the strip and read updates do.
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(wrap);
    l->setToolTip(tipq(tip_key));
    // In milliseconds: the tip stays up for a minute, long enough to read a long one.
    l->setToolTipDuration(60000);
    return l;
}

}  // namespace

FrameHandles build_frame(QVBoxLayout& v, std::function<void(bool)> follow, std::function<void()> guide) {
    FrameHandles h;
    h.strip = line(STRIP_WARMING,
                   QString("color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:13px;padding:7px 12px;"
                           "border-bottom:1px solid %3;")
                       .arg(FG, STRIP_BG, EDGE),
                   true, "strip");
    // Where the window is too narrow for the whole line it wraps, rather than widening the window
    // past its 1500 px (and the docks off the screen) or clipping the clock.
    v.addWidget(h.strip);
    h.read = line(READ_COLLECTING,
                  QString("color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:13px;padding:5px 12px;"
                          "border-bottom:1px solid %3;")
                      .arg(READ_FG, READ_BG, EDGE),
                  true, "read");
    v.addWidget(h.read);

    auto* tools = new QHBoxLayout();
    tools->setContentsMargins(8, 3, 8, 3);
    tools->setSpacing(10);
    auto* fbtn = new QPushButton();
    fbtn->setCheckable(true);
    // Starts checked to agree with install, which arms follow at startup.
    fbtn->setChecked(true);
    fbtn->setCursor(Qt::PointingHandCursor);
    fbtn->setToolTip(tipq("follow"));
    fbtn->setToolTipDuration(60000);
    tools->addWidget(fbtn);
    auto* gbtn = new QPushButton("?  GUIDE · F1");
    gbtn->setCursor(Qt::PointingHandCursor);
    gbtn->setToolTip(tipq("guide"));
    gbtn->setToolTipDuration(60000);
    gbtn->setStyleSheet(QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:11px;"
                                "border:1px solid %3;border-radius:3px;padding:2px 10px;}"
                                "QPushButton:hover{background:%4;}")
                            .arg(CYN, BUTTON_BG, GUIDE_EDGE, GUIDE_HOVER));
    // The button is also the connection's context object, so the callback is dropped together with
    // the button.
    QObject::connect(gbtn, &QPushButton::clicked, gbtn, [guide = std::move(guide)] { guide(); });
    tools->addWidget(gbtn);
    QLabel* keys = _lbl(11, HINT);
    keys->setText("A follow · R fit+re-arm · F1 guide · F11 fullscreen · drag/zoom pauses follow");
    // One line: wrapped, the stretch beside it would squeeze it into a narrow column.
    keys->setWordWrap(false);
    tools->addWidget(keys);
    // Takes the spare width, which keeps the buttons and hints packed to the left.
    tools->addStretch(1);
    v.addLayout(tools);
    h.follow_btn = fbtn;
    // Connected once checked, so building never fires it.
    QObject::connect(fbtn, &QPushButton::toggled, fbtn, [follow = std::move(follow)](bool on) { follow(on); });
    return h;
}

}  // namespace tarsel2_panels
