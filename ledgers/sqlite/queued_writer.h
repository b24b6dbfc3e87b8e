#pragma once
// A ledger's writes off its callers' threads, shared by both desks: one writer thread, a bounded
// queue of rows, a busy database retried until it frees, an unavailable one opened again later,
// and every row that cannot be kept counted. The callers never wait for the database.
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
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

struct WriterOptions {
    std::size_t capacity = 50'000;  // rows waiting: a whole trading day of desk 1's rows
    double busy_retry_s = 1.0;      // pause before a write the database refused as busy is tried again
    double reopen_s = 15.0;         // pause before an unavailable database is opened again
    double close_drain_s = 3.0;     // at close, how long the rows still queued may take
    const common::Clock* clock = nullptr;  // row stamps and pauses (default: the system clock)
    std::string label = "LAB DB";          // how the notices name the database
};

class QueuedWriter {
public:
    using Opener = std::function<std::unique_ptr<Ledger>()>;
    // One row's write; throws SQLite::Exception on a database failure so it can be retried.
    using Row = std::function<void(Ledger&)>;
    // Called on the writer thread whenever the database's state changes: a text for the status
    // line.
    using Notice = std::function<void(const std::string&)>;

    QueuedWriter(Opener open, Notice notice = {}, WriterOptions options = {});
    ~QueuedWriter();
    QueuedWriter(const QueuedWriter&) = delete;
    QueuedWriter& operator=(const QueuedWriter&) = delete;

    // Queued; when full, the oldest row goes (counted).
    void push(Row row) noexcept;
    // Counts a row its caller could not hand over.
    void lose() noexcept { lost_.fetch_add(1); }
    // Waits up to timeout_s until every row handed over is written or given up; true when none
    // is left waiting.
    bool flush(double timeout_s);

    bool available() const { return available_.load(); }
    std::size_t queued() const;
    std::uint64_t lost() const { return lost_.load(); }
    // The last database failure, naming the file; "" while none.
    std::string last_error() const;
    // The notice in force while the database is busy or unavailable, with the rows queued now;
    // "" once it writes again.
    std::string status() const;
    const common::Clock& clock() const { return *clock_; }

private:
    void run();
    enum class Trouble { none, unavailable, busy };
    // The notice of a trouble with the rows queued now (called with the lock held).
    std::string trouble_text(Trouble t, const std::string& failure) const;
    void say(std::unique_lock<std::mutex>& lk, Trouble t, const std::string& failure);
    std::string open_again_text() const;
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
    Trouble trouble_ = Trouble::none;  // the one in force
    std::string trouble_failure_;

    std::atomic<bool> available_{false};
    std::atomic<std::uint64_t> lost_{0};
    std::thread thread_;
};

}  // namespace tarsel_sqlite
