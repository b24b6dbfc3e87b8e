#pragma once
// The MICRO METERS dock on the left: the tape's impact, toxicity and book rows.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include "common/clock.h"
#include "desk2/flow/records.h"
#include "desk2_panels/merged/desk_state.h"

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

// What the meters update draws on: the rows, the merged values it sets and its clock.
struct MetersView {
    MicroRows& micro;
    FlowDeskState& state;
    const common::Clock* clock;
};

void on_meters(MetersView meters, const tarsel2::MetersPayload& d);  // guarded

}  // namespace tarsel2_panels
