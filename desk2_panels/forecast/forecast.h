#pragma once
// The FORECAST · VOL INTEL dock along the bottom: close flows and systematic estimates on the
// left, the vol surface on the right.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include "desk2/flow/records.h"
#include "desk2_panels/merged/desk_state.h"

namespace tarsel2_panels {

struct ForecastRows {
    QDockWidget* dock = nullptr;
    QLabel* r_eod = nullptr;
    QLabel* r_letf = nullptr;
    QLabel* r_cta = nullptr;
    QLabel* r_volctl = nullptr;
    QLabel* r_fixed = nullptr;
    QLabel* r_heat = nullptr;
    QLabel* r_svb = nullptr;
    QLabel* r_har = nullptr;
};

ForecastRows build_forecast(QMainWindow& win);

// What the vol and forecast updates draw on: the dock's rows and the merged values they set.
struct ForecastView {
    ForecastRows& forecast;
    FlowDeskState& state;
};

void on_vol(ForecastView forecast, const tarsel2::VolSnapshot& d);            // guarded
void on_forecast(ForecastView forecast, const tarsel2::ForecastSnapshot& d);  // guarded

}  // namespace tarsel2_panels
