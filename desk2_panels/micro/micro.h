#pragma once
// The MICRO METERS dock on the left: the tape's impact, toxicity and book rows.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

namespace tarsel2_panels {

struct MicroRows {
    QDockWidget* dock_micro = nullptr;
    QLabel* r_lam = nullptr;
    QLabel* r_spread = nullptr;
    QLabel* r_micro = nullptr;
    QLabel* r_vpin = nullptr;
    QLabel* r_hawkes = nullptr;
    QLabel* r_ofi = nullptr;
    QLabel* r_book = nullptr;
    QLabel* r_sweep = nullptr;
};

MicroRows build_micro(QMainWindow& win);
// Keeps room in the rows for their longest forms (meters.cpp, beside the rows' texts).
void reserve_meters(const MicroRows& r);

}  // namespace tarsel2_panels
