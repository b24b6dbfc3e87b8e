#pragma once
// The LAST N TIMES dock: what the desk did the last times it looked like today.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

namespace tarsel2_panels {

struct LastNRows {
    QDockWidget* dock = nullptr;
    QLabel* play_cell = nullptr;
    QLabel* play_plain = nullptr;  // grey, 11 px
    QLabel* play_30 = nullptr;
    QLabel* play_60 = nullptr;
};

LastNRows build_lastn(QMainWindow& win);

}  // namespace tarsel2_panels
