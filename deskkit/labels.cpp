/*
 * Builds the desks' labels and saves repeated height calculations. heightForWidth answers from
 * four kept results keyed on width, text and layout settings, and event empties them when
 * something outside that key may have changed. _lbl makes each label, and _sec and _row add it to
 * a layout.
 */
#include "deskkit/labels.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "deskkit/fonts.h"

namespace deskkit {

// Whatever changes the height must either be compared here or clear the kept heights in event;
// otherwise an outdated height is returned.
bool SteadyLabel::same(const Kept& k, int w) const {
    return k.w == w && k.text == text() && k.min == minimumSize() && k.margins == contentsMargins() &&
           k.margin == margin() && k.indent == indent() && k.frame == frameWidth() &&
           k.align == static_cast<int>(alignment()) && k.wrap == wordWrap() && k.format == static_cast<int>(textFormat()) &&
           k.font == font();
}

int SteadyLabel::heightForWidth(int w) const {
    // A picture or movie has no text to key on: asked afresh.
    if (text().isEmpty()) return QLabel::heightForWidth(w);
    // An emptied slot cannot match: its text is empty, and empty text has already returned above.
    for (const Kept& k : kept_)
        if (same(k, w)) return k.height;
    ++layouts_;
    const int h = QLabel::heightForWidth(w);
    kept_[next_] = Kept{w, text(), minimumSize(), contentsMargins(), margin(), indent(), frameWidth(),
                        static_cast<int>(alignment()), wordWrap(), static_cast<int>(textFormat()), font(), h};
    // Slots are reused in turn, so a fifth new key overwrites the first.
    next_ = (next_ + 1) % kept_.size();
    return h;
}

bool SteadyLabel::event(QEvent* e) {
    // What the key does not hold: a style, a screen or a direction that lays the text out anew.
    switch (e->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::LayoutDirectionChange:
        case QEvent::ScreenChangeInternal:
        case QEvent::ContentsRectChange: {
            // Emptied before the base class runs, since its handling may ask for heights and would
            // get the old ones.
            kept_.fill(Kept{});
            const bool done = QLabel::event(e);
            kept_.fill(Kept{});  // and what was asked while the label took it in
            return done;
        }
        default:
            return QLabel::event(e);
    }
}

QLabel* _lbl(int size, const std::string& color, bool bold) {
    // Created without a parent: the caller owns it until a layout or widget takes it over.
    auto* l = new SteadyLabel();
    std::string css = "color:" + color + ";font-family:" DESKKIT_MONO ";font-size:" + std::to_string(size) + "px;";
    if (bold) css += "font-weight:bold;";
    l->setStyleSheet(QString::fromStdString(css));
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setToolTipDuration(60000);
    return l;
}

std::string _dot(const std::string& color) { return "<span style='color:" + color + "'>●</span>"; }

QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip, int size, const std::string& color,
             bool bold, const std::string& css) {
    QLabel* l = _lbl(size, color, bold);
    l->setText(title);
    l->setToolTip(tip);
    // setStyleSheet replaces the whole sheet, so the existing one is repeated in front; css comes
    // last and wins where both set the same property.
    if (!css.empty()) l->setStyleSheet(l->styleSheet() + QString::fromStdString(css));
    v.addWidget(l);
    return l;
}

QLabel* _row(QVBoxLayout& v, const QString& tip, int size) {
    QLabel* l = _lbl(size);
    if (!tip.isEmpty()) l->setToolTip(tip);
    v.addWidget(l);
    return l;
}

}  // namespace deskkit
