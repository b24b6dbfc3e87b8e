#pragma once
// The TRUST LEDGER dock: every signal's forward report card.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <array>

namespace tarsel2_panels {

struct TrustRows {
    QDockWidget* dock = nullptr;
    std::array<QLabel*, 9> trust_rows{};  // top to bottom
};

TrustRows build_trust(QMainWindow& win);

}  // namespace tarsel2_panels
