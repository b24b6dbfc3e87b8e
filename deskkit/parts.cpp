#include "deskkit/parts.h"

#include <QEvent>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace deskkit {

std::string keep_together(std::string_view html) {
    std::string out;
    out.reserve(html.size() + 16);
    bool in_tag = false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (in_tag) {
            out += c;
            if (c == '>') in_tag = false;
            continue;
        }
        switch (c) {
            case '<': in_tag = true; out += c; break;
            case ' ': out += "&nbsp;"; break;
            case '-':
            case '/': out += c; out += WORD_JOINER; break;
            default:
                out += c;
                // A range's en dash (E2 80 93) holds its two ends together as a hyphen does.
                if (html.substr(i, 3) == "\xE2\x80\x93") {
                    out += html.substr(i + 1, 2);
                    i += 2;
                    out += WORD_JOINER;
                }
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

// The text a fitted row chooses from.
struct Fit {
    QString head;
    std::vector<QString> parts;
    QString sep;
    std::size_t shown = 0;  // how many parts show
};

// The row's hold lives in a child object, so it goes with the label. It watches the row's width:
// a row with reserved forms takes their height at a new width at once, not at its next text.
struct HoldObject : QObject {
    explicit HoldObject(QLabel* row) : QObject(row), row_(*row) {
        setObjectName(HOLD_NAME);
        row->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override;

    HeightHold hold;
    std::vector<QString> longest;  // forms reserved before they show
    int laid_width = -1;           // the width the shown text was last measured at
    std::optional<Fit> fit;

private:
    QLabel& row_;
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
// the tallest, at least `at_least`.
void lay_out(QLabel& row, HoldObject& h, const QString* added = nullptr, int at_least = 0) {
    row.setMinimumHeight(0);
    const int width = row.contentsRect().width();
    const int shown = needed_now(row);
    int needed = std::max(shown, at_least);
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

QString compose(const Fit& f, std::size_t n) {
    QString text = f.head;
    for (std::size_t i = 0; i < n; ++i) text += (i ? f.sep : QString()) + f.parts[i];
    return text;
}

// Shows the most leading parts that fit in the reserved forms' height at the row's width.
void refit(QLabel& row, HoldObject& h) {
    Fit& f = *h.fit;
    std::size_t n = f.parts.size();
    // Measured afresh: the row's font may have come with its style sheet since the forms were.
    row.setMinimumHeight(0);
    int room = 0;
    for (const QString& form : h.longest) room = std::max(room, needed_for(row, form));
    if (!h.longest.empty())
        while (n > 1 && needed_for(row, compose(f, n)) > room) --n;
    f.shown = n;
    row.setText(compose(f, n));
    lay_out(row, h, nullptr, room);
}

bool HoldObject::eventFilter(QObject* watched, QEvent* e) {
    if (watched != &row_ || longest.empty()) return false;
    // A style sheet sets the row's font when it is first shown: measure everything again.
    const bool restyled = e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange ||
                          e->type() == QEvent::Polish || e->type() == QEvent::Show;
    if (restyled) {
        hold = HeightHold();
        laid_width = -1;
    }
    if (restyled || (e->type() == QEvent::Resize && row_.contentsRect().width() != laid_width)) {
        try {
            if (fit)
                refit(row_, *this);
            else
                lay_out(row_, *this);
        } catch (...) {
        }
    }
    return false;
}

}  // namespace

void set_steady_text(QLabel& row, const QString& text) {
    HoldObject& h = hold_of(row);
    h.fit.reset();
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

void release_steady_height(QLabel& row) {
    HoldObject& h = hold_of(row);
    h.hold = HeightHold();
    if (h.fit)
        refit(row, h);
    else
        lay_out(row, h);
}

void reserve_steady_lines(QLabel& row, int lines) {
    QStringList rows;
    for (int i = 0; i < std::max(lines, 1); ++i) rows << "M";
    // Rich text, as the row's own, so the lines get its line height.
    reserve_steady_text(row, "<span>" + rows.join("<br>") + "</span>");
}

std::size_t set_steady_fitting(QLabel& row, const QString& head, const std::vector<QString>& parts,
                               const QString& sep) {
    HoldObject& h = hold_of(row);
    // Chosen before at this width: what shows is still the right cut.
    if (h.fit && h.fit->head == head && h.fit->parts == parts && h.fit->sep == sep &&
        row.contentsRect().width() == h.laid_width)
        return h.fit->shown;
    h.fit = Fit{head, parts, sep, 0};
    refit(row, h);
    return h.fit->shown;
}

}  // namespace deskkit
