#pragma once
// Desk 1's lab-database writes off its GUI thread: one writer thread, a bounded queue of rows
// (a trading day), a busy database retried until it frees, an unavailable one opened again
// later, and every row that cannot be kept counted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/clock.h"
#include "ledgers/gex_store/gex_store.h"

namespace gex_store {

struct WriterOptions {
    std::size_t capacity = 50'000;  // rows waiting: a whole trading day of desk 1's rows
    double busy_retry_s = 1.0;      // pause before a write the database refused as busy is tried again
    double reopen_s = 15.0;         // pause before an unavailable database is opened again
    double close_drain_s = 3.0;     // at close, how long the rows still queued may take
    const common::Clock* clock = nullptr;  // row stamps and pauses (default: the system clock)
};

class StoreWriter final : public LabWriter {
public:
    using Opener = std::function<std::unique_ptr<GexStore>()>;
    // Called on the writer thread whenever the database's state changes: a text for the status
    // line ("" when all is well again).
    using Notice = std::function<void(const std::string&)>;

    explicit StoreWriter(Opener open, Notice notice = {}, WriterOptions options = {});
    ~StoreWriter() override;
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Stamped now and queued; the calling thread never waits for the database.
    void log_gex(double price, const LevelsRow& lv) noexcept override;
    void log_state(const Record& d) noexcept override;
    void log_bar(const std::string& ts, double o, double h, double l, double c) noexcept override;
    bool flush(double timeout_s) override;

    bool available() const { return available_.load(); }
    std::size_t queued() const;
    std::uint64_t lost() const { return lost_.load(); }
    // The last database failure, naming the file; "" while none.
    std::string last_error() const;

private:
    using Row = std::function<void(GexStore&)>;
    void push(Row row) noexcept;
    void run();
    void say(const std::string& text);
    // Waits up to seconds or until stopped; true when stopped.
    bool pause(std::unique_lock<std::mutex>& lk, double seconds);

    Opener open_;
    Notice notice_;
    WriterOptions options_;
    const common::Clock* clock_;

    mutable std::mutex mu_;
    std::condition_variable wake_;  // rows arrived or stop
    std::condition_variable idle_;  // the queue emptied
    std::deque<Row> rows_;
    bool stop_ = false;
    bool writing_ = false;  // a row is being written outside the lock
    std::string error_;

    std::atomic<bool> available_{false};
    std::atomic<std::uint64_t> lost_{0};
    std::thread thread_;
};

}  // namespace gex_store
