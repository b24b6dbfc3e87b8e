#pragma once
// Writing a row: the whole rich text replaced at once. A missing label is a fault of the build,
// reported to the guarded renderer rather than dereferenced.
#include <QLabel>
#include <QTextDocumentFragment>

#include <stdexcept>
#include <string>
#include <vector>

#include "deskkit/parts.h"

namespace tarsel2_panels {

inline QLabel& row_handle(QLabel* row) {
    if (!row) throw std::logic_error("desk 2 row handle missing");
    return *row;
}

inline void put_row(QLabel* row, const std::string& text) { row_handle(row).setText(QString::fromStdString(text)); }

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
        const QString plain = QTextDocumentFragment::fromHtml(QString::fromStdString(parts[i])).toPlainText();
        // Bold figures run wider than the plain font measures.
        const bool fits = room <= 0 || row->fontMetrics().horizontalAdvance(plain) * 11 / 10 <= room;
        out += fits ? deskkit::keep_together(parts[i]) : parts[i];
    }
    return out;
}

// A phrase row that changes every second: the rows below it keep their place (now: steady seconds).
inline void put_steady(QLabel* row, const std::string& text, double now) {
    QLabel& l = row_handle(row);
    deskkit::set_steady_text(l, QString::fromStdString(phrases(text, &l)), now);
}

}  // namespace tarsel2_panels
