#pragma once
// The TRUST LEDGER dock: every signal's forward report card.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <array>
#include <memory>
#include <optional>

#include "desk2/flow/records.h"
#include "desk2_panels/micro/micro.h"

namespace tarsel2_panels {

struct TrustRows {
    QDockWidget* dock = nullptr;
    std::array<QLabel*, 9> trust_rows{};  // top to bottom
};

TrustRows build_trust(QMainWindow& win);
// Has the ledger fit its rows to its dock's room at every change of that room.
void keep_fitted(TrustRows& t);

// What the trust update draws on: its rows, the meter rows it mutes and the statistics it keeps
// for the desk read.
struct TrustView {
    TrustRows& trust;
    const MicroRows& micro;
    std::optional<std::shared_ptr<const tarsel2::TrustStats>>& trust_stats;
};

void on_trust(TrustView trust, const tarsel2::TrustStats& d);  // guarded
// The ledger's last rows fitted again to the room its dock has now.
void refit_trust(TrustRows& t);  // guarded

}  // namespace tarsel2_panels
