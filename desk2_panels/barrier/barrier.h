#pragma once
// The BARRIER BOARD dock: six board rows and the board's one-line reading.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <array>

#include "desk2/flow/records.h"
#include "desk2_panels/merged/desk_state.h"
#include "desk2_panels/plots/plots.h"

namespace tarsel2_panels {

struct BarrierRows {
    QDockWidget* dock = nullptr;
    std::array<QLabel*, 6> bar_rows{};  // top to bottom
    QLabel* bar_line_lbl = nullptr;
    bool thin_held = false;  // the level rows hold a thin sample's extra line
};

// Lines a board row may take: a thin sample with a live state takes four at the dock's narrowest.
inline constexpr int BOARD_ROW_LINES = 4;

BarrierRows build_barrier(QMainWindow& win);
// Keeps room in the board's rows for their longest forms (board.cpp, beside the rows' texts).
void reserve_board(const BarrierRows& b);

// What the board update draws on: its rows, the wall lines on the price plot and the merged
// values it sets.
struct BoardView {
    BarrierRows& barrier;
    const BarLines& bar_lines;
    FlowDeskState& state;
};

void on_barrier(BoardView board, const tarsel2::BoardSnapshot& d);  // guarded

}  // namespace tarsel2_panels
