#pragma once
// Writing a row: the whole rich text replaced at once. A missing label is a fault of the build,
// reported to the guarded renderer rather than dereferenced.
#include <QLabel>

#include <stdexcept>
#include <string>

namespace tarsel2_panels {

inline QLabel& row_handle(QLabel* row) {
    if (!row) throw std::logic_error("desk 2 row handle missing");
    return *row;
}

inline void put_row(QLabel* row, const std::string& text) { row_handle(row).setText(QString::fromStdString(text)); }

}  // namespace tarsel2_panels
