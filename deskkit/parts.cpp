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

int HeightHold::hold(int needed, int width, double now) {
    if (width != width_) {
        width_ = width;
        peaks_.clear();
    }
    while (!peaks_.empty() && peaks_.front().first < now - window_s_) peaks_.pop_front();
    // A lower or equal height behind a newer one can never be the peak again.
    while (!peaks_.empty() && peaks_.back().second <= needed) peaks_.pop_back();
    peaks_.emplace_back(now, needed);
    return peaks_.front().second;
}

namespace {

constexpr const char* HOLD_NAME = "deskkit_height_hold";

// The row's hold lives in a child object, so it goes with the label.
struct HoldObject : QObject {
    explicit HoldObject(QObject* parent) : QObject(parent) { setObjectName(HOLD_NAME); }
    HeightHold hold;
};

HeightHold& hold_of(QLabel& row) {
    auto* found = row.findChild<QObject*>(HOLD_NAME, Qt::FindDirectChildrenOnly);
    auto* h = found ? static_cast<HoldObject*>(found) : new HoldObject(&row);
    return h->hold;
}

}  // namespace

void set_steady_text(QLabel& row, const QString& text, double now) {
    row.setText(text);
    // A label's height for a width counts its minimum height: measure without the hold.
    const int before = row.minimumHeight();
    row.setMinimumHeight(0);
    const int width = row.contentsRect().width();
    const int needed = width > 0 && row.hasHeightForWidth() ? row.heightForWidth(row.width())
                                                            : row.sizeHint().height();
    // Never past the row's own cap: a held height must not grow the window either.
    const int held = std::min(hold_of(row).hold(needed, width, now), row.maximumHeight());
    if (held > needed)
        row.setAlignment((row.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    row.setMinimumHeight(before == held ? before : held);
}

}  // namespace deskkit
