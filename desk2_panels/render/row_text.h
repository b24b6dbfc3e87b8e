#pragma once
// Writing a row: the whole rich text replaced at once. A missing label is a fault of the build,
// reported to the guarded renderer rather than dereferenced.
#include <QLabel>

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

// A row of " · " phrases that wraps only between them; it reads as before.
inline std::string phrases(const std::string& text) {
    static const std::string sep = " · ";
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return deskkit::join_parts(parts, "&nbsp;· ");
}

// A phrase row that changes every second: the rows below it keep their place (now: steady seconds).
inline void put_steady(QLabel* row, const std::string& text, double now) {
    deskkit::set_steady_text(row_handle(row), QString::fromStdString(phrases(text)), now);
}

}  // namespace tarsel2_panels
