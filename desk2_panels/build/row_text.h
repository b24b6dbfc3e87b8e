#pragma once
// Writing a row: the whole rich text replaced at once. A missing label is a fault of the build,
// reported to the guarded renderer rather than dereferenced.
#include <QLabel>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "deskkit/parts.h"

namespace tarsel2_panels {

inline QLabel& row_handle(QLabel* row) {
    if (!row) throw std::logic_error("desk 2 row handle missing");
    return *row;
}

inline void put_row(QLabel* row, const std::string& text) { row_handle(row).setText(QString::fromStdString(text)); }

// The characters a phrase's rich text shows, for measuring: tags dropped, the few entities the
// rows write decoded (any other one counts as one character).
inline QString shown_chars(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            i = end;
        } else if (c == '&') {
            const std::size_t end = html.find(';', i);
            if (end == std::string::npos || end - i > 10) {
                out += c;
                continue;
            }
            const std::string_view name(html.data() + i + 1, end - i - 1);
            out += name == "amp" ? "&" : name == "lt" ? "<" : name == "gt" ? ">" : name == "#8288" ? "" : " ";
            i = end;
        } else {
            out += c;
        }
    }
    return QString::fromStdString(out);
}

// A row of " · " phrases that wraps only between them; it reads as before. A phrase wider than
// the row itself (its width in px; 0: unknown) keeps its own spaces, so no row widens its dock.
inline std::string phrases(const std::string& text, const QLabel* row = nullptr) {
    static const std::string sep = " · ";
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    const int room = row ? row->contentsRect().width() : 0;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "&nbsp;· ";
        const QString plain = shown_chars(parts[i]);
        // Bold figures run wider than the plain font measures.
        const bool fits = room <= 0 || row->fontMetrics().horizontalAdvance(plain) * 11 / 10 <= room;
        out += fits ? deskkit::keep_together(parts[i]) : parts[i];
    }
    return out;
}

// What a phrase row was last given and showed, so the same text at the same width is not
// phrased and measured again; it goes with the label.
struct Phrased : QObject {
    explicit Phrased(QObject* parent) : QObject(parent) {}
    std::string from;
    int room = -1;
    QString shown;
};

// A phrase row that changes every second: the rows below it keep their place (now: steady seconds).
inline void put_steady(QLabel* row, const std::string& text, double now) {
    QLabel& l = row_handle(row);
    Phrased* last = nullptr;
    for (QObject* c : l.children())
        if ((last = dynamic_cast<Phrased*>(c))) break;
    if (!last) last = new Phrased(&l);
    const int room = l.contentsRect().width();
    if (last->room == room && last->from == text && last->shown == l.text()) return;
    last->shown = QString::fromStdString(phrases(text, &l));
    deskkit::set_steady_text(l, last->shown, now);
    last->from = text;
    last->room = room;
}

}  // namespace tarsel2_panels
