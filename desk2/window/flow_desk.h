#pragma once
// Desk 2's main window: installs the panel suite, opens the evidence ledger, builds the flow
// worker over it, routes the worker's nine signals to the suite, beats the integrity scorer's GUI
// heartbeat once a second, hands the web exporter a snapshot on every strip, maps five keys and
// stops the worker when it closes. It holds no market logic.
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "desk2/window/flow_suite.h"
#include "desk2/worker/flow_worker.h"
#include "ledgers/tarsel2_db/t2_writer.h"

namespace tarsel2 {

// What a window is built on; the default reads the process's environment and registry.
struct DeskConfig {
    Settings settings;
    std::filesystem::path db_path;  // the ledger
    CoreSeams seams;
    // Runs on the worker's engine room before its thread starts (tests replace stages here).
    std::function<void(FlowCore&)> prepare;
    static DeskConfig process(bool smoke = false);
};

class FlowDesk : public QMainWindow {
    Q_OBJECT
public:
    FlowDesk();
    explicit FlowDesk(DeskConfig config);
    // Stops a worker still running, then lets go of the worker and the ledger without freeing
    // them: a slow stage may still be using them, and they live until the process ends.
    ~FlowDesk() override;

    // True while the worker thread or its slow-loop thread still runs.
    bool threads_running();

    T2Record t2;
    // The ledger's writer: opened, written and waited for on its own thread.
    std::unique_ptr<tarsel2_db::T2Writer> db;
    std::unique_ptr<FlowWorker> worker;
    QTimer* _integ_beat = nullptr;

    FlowSuite& suite() { return *suite_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private Q_SLOTS:
    void _on_meters(std::shared_ptr<const tarsel2::MetersPayload> d);
    void _on_vol(std::shared_ptr<const tarsel2::VolSnapshot> d);
    void _on_forecast(std::shared_ptr<const tarsel2::ForecastSnapshot> d);
    void _on_barrier(std::shared_ptr<const tarsel2::BoardSnapshot> d);
    void _on_strip(std::shared_ptr<const tarsel2::StripPayload> d);

private:
    // One of the window's five keys; false for any other key.
    bool desk_key(int key);
    void export_strip(const StripPayload& d);
    std::unique_ptr<FlowSuite> suite_;
};

}  // namespace tarsel2
