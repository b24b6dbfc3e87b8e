#include "deskkit/parts.h"

#include <QLabel>

#include <algorithm>

namespace deskkit {

std::string keep_together(std::string_view html) {
    std::string out;
    out.reserve(html.size() + 16);
    bool in_tag = false;
    for (char c : html) {
        if (in_tag) {
            out += c;
            if (c == '>') in_tag = false;
            continue;
        }
        switch (c) {
            case '<': in_tag = true; out += c; break;
            case ' ': out += "&nbsp;"; break;
            // U+2060 WORD JOINER: no break after the hyphen or slash, nothing drawn.
            case '-': out += "-&#8288;"; break;
            case '/': out += "/&#8288;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string join_parts(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += keep_together(parts[i]);
    }
    return out;
}

int HeightHold::hold(int needed, int width) {
    if (width != width_) {
        width_ = width;
        peak_ = 0;
    }
    peak_ = std::max(peak_, needed);
    return peak_;
}

namespace {

constexpr const char* HOLD_NAME = "deskkit_height_hold";

// The row's hold lives in a child object, so it goes with the label.
struct HoldObject : QObject {
    explicit HoldObject(QObject* parent) : QObject(parent) { setObjectName(HOLD_NAME); }
    HeightHold hold;
    std::vector<QString> longest;  // forms reserved before they show
    int laid_width = -1;           // the width the shown text was last measured at
};

HoldObject& hold_of(QLabel& row) {
    auto* found = row.findChild<QObject*>(HOLD_NAME, Qt::FindDirectChildrenOnly);
    return found ? *static_cast<HoldObject*>(found) : *new HoldObject(&row);
}

// A label's height for a width counts its minimum height: the caller measures without the hold.
int needed_now(const QLabel& row) {
    return row.contentsRect().width() > 0 && row.hasHeightForWidth() ? row.heightForWidth(row.width())
                                                                      : row.sizeHint().height();
}

// The height a text needs on the row itself (its font, margins and wrap); the shown text stays.
int needed_for(QLabel& row, const QString& text) {
    const QString shown = row.text();
    row.setText(text);
    const int px = needed_now(row);
    row.setText(shown);
    return px;
}

// Measures the shown text (and at a new width every reserved form, else only `added`) and keeps
// the tallest.
void lay_out(QLabel& row, HoldObject& h, const QString* added = nullptr) {
    row.setMinimumHeight(0);
    const int width = row.contentsRect().width();
    const int shown = needed_now(row);
    int needed = shown;
    if (width != h.hold.width())
        for (const QString& form : h.longest) needed = std::max(needed, needed_for(row, form));
    else if (added)
        needed = std::max(needed, needed_for(row, *added));
    h.laid_width = width;
    // Never past the row's own cap: a held height must not grow the window either.
    const int held = std::min(h.hold.hold(needed, width), row.maximumHeight());
    if (held > shown) row.setAlignment((row.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    row.setMinimumHeight(held);
}

}  // namespace

void set_steady_text(QLabel& row, const QString& text) {
    HoldObject& h = hold_of(row);
    // The same text at the same width needs the same height: no layout.
    if (text == row.text() && row.contentsRect().width() == h.laid_width) return;
    row.setText(text);
    lay_out(row, h);
}

void reserve_steady_text(QLabel& row, const QString& longest) {
    HoldObject& h = hold_of(row);
    h.longest.push_back(longest);
    lay_out(row, h, &h.longest.back());
}

}  // namespace deskkit
