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

// Lines a board row may take: a thin sample with a live state takes four at the dock's narrowest.
inline constexpr int BOARD_ROW_LINES = 4;

BarrierRows build_barrier(QMainWindow& win);
// Keeps room in the board's rows for their longest forms (board.cpp, beside the rows' texts).
void reserve_board(const BarrierRows& b);

}  // namespace tarsel2_panels
