#pragma once
// The BARRIER BOARD dock: six board rows and the board's one-line reading.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <array>

namespace tarsel2_panels {

struct BarrierRows {
    QDockWidget* dock = nullptr;
    std::array<QLabel*, 6> bar_rows{};  // top to bottom
    QLabel* bar_line_lbl = nullptr;
};

BarrierRows build_barrier(QMainWindow& win);

}  // namespace tarsel2_panels
