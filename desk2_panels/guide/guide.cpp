/*
 * Builds the help overlay as a hidden child of the window and closes it from the keyboard. The
 * close button and the key filter both end in the caller's on_close, so showing and hiding stay
 * with the caller. Position and size are left to guide_fit, which has to run before the overlay is
 * shown.
 */
#include "desk2_panels/guide/guide.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/guide_text.h"
#include "deskkit/fonts.h"

namespace tarsel2_panels {

bool GuideKeys::eventFilter(QObject* /*obj*/, QEvent* ev) {
    if (ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(ev)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_F1) {
            close_();
            // True stops the event here, so the focused widget never sees the key that closed the
            // guide.
            return true;
        }
    }
    return false;
}

GuideHandles build_guide(QWidget& win, std::function<void()> on_close) {
    GuideHandles h;
    // A child of the window but in no layout, so it can lie over the other content; the window
    // deletes it.
    auto* area = new GuideArea(&win);
    area->setWidgetResizable(true);
    area->setStyleSheet(QString("QScrollArea{background:%1;border:1px solid %2;}"
                                "QScrollBar:vertical{background:%3;width:10px;}"
                                "QScrollBar::handle:vertical{background:%4;border-radius:4px;}")
                            .arg(GUIDE_BG, CYN, STRIP_BG, LINE));
    auto* text = new QLabel();
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setText(QString::fromStdString(GUIDE_HTML()));
    text->setStyleSheet(_only(
        "QLabel", QString("color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:13px;padding:20px;").arg(FG, GUIDE_BG)));
    text->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of the label.
    area->setWidget(text);
    area->hide();
    h.guide = area;

    // Its parent is the area, not the viewport, so the button stays in place while the text
    // scrolls.
    auto* close = new QPushButton("✕  CLOSE", area);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip("Close the guide (Esc or F1 also work)");
    close->setStyleSheet(QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:13px;"
                                 "font-weight:bold;border:1px solid %1;border-radius:3px;padding:4px 14px;}"
                                 "QPushButton:hover{background:%3;}")
                             .arg(RED, BUTTON_BG, CLOSE_HOVER));
    // Takes a copy, because the key filter below moves on_close away; swapped, this would capture
    // an emptied function.
    QObject::connect(close, &QPushButton::clicked, close, [on_close] { on_close(); });
    h.guide_close = close;

    h.guide_flt = new GuideKeys(&win, std::move(on_close));
    // A filter sees only events sent to the objects it is installed on, and a key press goes to
    // whichever of these has the focus.
    for (QObject* o : {static_cast<QObject*>(area), static_cast<QObject*>(area->viewport()),
                       static_cast<QObject*>(text), static_cast<QObject*>(close)})
        o->installEventFilter(h.guide_flt);
    return h;
}

}  // namespace tarsel2_panels
