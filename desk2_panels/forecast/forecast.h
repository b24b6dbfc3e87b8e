#pragma once
// The FORECAST · VOL INTEL dock along the bottom: close flows and systematic estimates on the
// left, the vol surface on the right.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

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

}  // namespace tarsel2_panels
