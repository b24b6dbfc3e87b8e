#pragma once
// The LAST N TIMES dock: what the desk did the last times it looked like today.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <string>

#include "desk2/flow/records.h"

namespace tarsel2_panels {

struct LastNRows {
    QDockWidget* dock = nullptr;
    QLabel* play_cell = nullptr;
    QLabel* play_plain = nullptr;  // grey, 11 px
    QLabel* play_30 = nullptr;
    QLabel* play_60 = nullptr;
};

LastNRows build_lastn(QMainWindow& win);

void on_playbook(LastNRows& lastn, const tarsel2::PlaybookResult& d);  // guarded
std::string _cell_plain(const std::string& cell);

}  // namespace tarsel2_panels
