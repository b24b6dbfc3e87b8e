#pragma once
// A ledger's writes off its callers' threads, shared by both desks: one writer thread, a bounded
// queue of rows, a database that refuses a write for a passing reason (held elsewhere, disk full,
// I/O error, read-only, cannot open) retried until it writes, an unavailable one opened again
// later, the rows a close cannot write kept in a pending file for the next start, and every row
// that cannot be kept counted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// The same, for writes read back from a pending file: in one transaction, and a row already in
// the table as often as the file holds it is not inserted again, so a replay that ran before
// (its file not yet removed) adds nothing.
void apply_once(Connection& conn, const std::vector<Write>& writes);
// The pending file's text and its reading; read_pending throws std::runtime_error (naming what is
// wrong) on a file that is not one.
std::string pending_text(const std::vector<Write>& writes);
std::vector<Write> read_pending(std::string_view text);

// A failure's cause in a few words for a chip ("disk full", "I/O error", "read-only", "cannot
// open", "busy", "not a database", "damaged"); "" for any other.
std::string failure_reason(const std::exception& e);

struct WriterOptions {
    std::size_t capacity = 50'000;  // rows waiting: a whole trading day of desk 1's rows
    double busy_retry_s = 1.0;      // pause before a write the database refused for a passing reason is tried again
    double reopen_s = 15.0;         // pause before an unavailable database is opened again
    double close_drain_s = 3.0;     // at close, how long the rows still queued may take
    const common::Clock* clock = nullptr;  // row stamps and pauses (default: the system clock)
    std::string label = "LAB DB";          // how the notices name the database
    // Where the rows a close cannot write are kept, and read back first at the next start; empty:
    // such rows are lost (counted).
    std::filesystem::path pending;
    // Called on the writer thread each time the database becomes unusable (it cannot be opened,
    // or it refuses rows for good), with a line naming the file and the cause.
    std::function<void(const std::string&)> unusable;
};

// What the close did with the rows it could not write.
struct CloseReport {
    std::size_t kept = 0;     // rows written to the pending file
    std::uint64_t lost = 0;   // every row lost in the writer's life
    std::string failure;      // why the pending file could not be written; "" when it was
    std::string said;         // the close's account for the events log and stderr; "" when nothing was left
};

class QueuedWriter {
public:
    using Opener = std::function<std::unique_ptr<Ledger>()>;
    // Called on the writer thread whenever the database's state changes: a text for the status
    // line.
    using Notice = std::function<void(const std::string&)>;

    QueuedWriter(Opener open, Notice notice = {}, WriterOptions options = {});
    ~QueuedWriter();
    QueuedWriter(const QueuedWriter&) = delete;
    QueuedWriter& operator=(const QueuedWriter&) = delete;

    // Queued; when full, the oldest row goes (counted). After the close, counted lost.
    void push(Write row) noexcept;
    // Counts a row its caller could not hand over.
    void lose() noexcept { lost_.fetch_add(1); }
    // Waits up to timeout_s until every row handed over is written or given up; true when none
    // is left waiting.
    bool flush(double timeout_s);
    // Ends the writer: the rows queued get close_drain_s, those left go to the pending file. The
    // first call does it; later calls return the same report.
    CloseReport close();

    bool available() const { return available_.load(); }
    std::size_t queued() const;
    std::uint64_t lost() const { return lost_.load(); }
    // The last database failure, naming the file; "" while none.
    std::string last_error() const;
    // The notice in force while the database is busy or unavailable, with the rows queued now;
    // "" once it writes again.
    std::string status() const;
    // The cause of the trouble in force in a few words (failure_reason); "" while none.
    std::string reason() const;
    // True while the database cannot be opened or refuses rows for good: rows are not recorded
    // (rather than waiting for a passing cause).
    bool unusable() const;
    const common::Clock& clock() const { return *clock_; }

private:
    // A push is one write; the pending file read at start is one item of all its writes.
    struct Item {
        std::vector<Write> writes;
        bool replayed = false;
        std::uint64_t seq = 0;
    };
    void run();
    void load_pending();
    void keep_pending(std::unique_lock<std::mutex>& lk);
    enum class Trouble { none, unavailable, busy, stalled, refused };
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
    std::deque<Item> rows_;
    std::size_t row_count_ = 0;  // writes in rows_
    std::uint64_t seq_ = 0;
    bool stop_ = false;
    bool closed_ = false;
    bool writing_ = false;  // a row is being written outside the lock
    std::string error_;
    Trouble trouble_ = Trouble::none;  // the one in force
    std::string trouble_failure_;
    std::string trouble_reason_;
    CloseReport report_;

    std::mutex close_mu_;  // one close at a time
    std::atomic<bool> available_{false};
    std::atomic<std::uint64_t> lost_{0};
    std::thread thread_;
};

}  // namespace tarsel_sqlite
