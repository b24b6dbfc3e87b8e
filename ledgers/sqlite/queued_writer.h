#pragma once
// A ledger's writes off its callers' threads, shared by both desks: one writer thread, a bounded
// queue of rows, a database that refuses a write for a passing reason (held elsewhere, disk full,
// I/O error, read-only, cannot open) retried until it writes, an unavailable one opened again
// later, the rows a close cannot write kept in a pending file for the next start, and every row
// that cannot be kept counted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "ledgers/sqlite/replay.h"
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// The rows the writes hold.
std::size_t rows_in(std::span<const Write> writes);
// The pending file's text and its reading; read_pending throws std::runtime_error (naming what is
// wrong) on a file that is not one.
std::string pending_text(const std::vector<Write>& writes);
std::vector<Write> read_pending(std::string_view text);
// The same within a bound: the newest max_writes writes, and of them no more than about max_bytes
// of memory (a write that alone weighs more is left out); dropped counts the writes left out. The
// read itself holds no more than that beside the text, however densely the text packs its rows.
struct PendingRead {
    std::vector<Write> writes;
    std::size_t dropped = 0;       // writes
    std::size_t dropped_rows = 0;  // and the rows they held
};
PendingRead read_pending(std::string_view text, std::size_t max_writes, std::uintmax_t max_bytes);

// A backlog of the desk's own writes drains in transactions of at most this many writes or this
// long, each checked as any write, with a checkpoint after each; the log is cut back to
// WAL_SIZE_LIMIT whenever SQLite starts it afresh.
inline constexpr std::size_t QUEUE_BATCH_WRITES = 300;
inline constexpr double QUEUE_BATCH_S = 0.1;
inline constexpr std::int64_t WAL_SIZE_LIMIT = 1 << 20;

// A pending file holds at most a full queue, and a full queue of a writer's rows is far below
// its bytes a row (WriterOptions::pending_row_bytes) times the queue's bound: a larger file is no
// file of ours and is never read. The close keeps its file under the same cap.
inline constexpr std::uintmax_t PENDING_BYTES_PER_ROW = 1024;
constexpr std::uintmax_t pending_cap(std::size_t capacity, std::uintmax_t row_bytes = PENDING_BYTES_PER_ROW) {
    return static_cast<std::uintmax_t>(capacity < 1000 ? 1000 : capacity) * row_bytes;
}
// The stamp of the oldest row of the writes (their "ts" values, as the ledgers store them); ""
// when none has one.
std::string oldest_stamp(const std::vector<Write>& writes);

// A failure's cause in a few words for a chip ("disk full", "I/O error", "read-only", "cannot
// open", "busy", "not a database", "damaged", "replaced by another program"); "" for any other.
std::string failure_reason(const std::exception& e);

struct WriterOptions {
    std::size_t capacity = 50'000;  // rows waiting: a whole trading day of desk 1's rows
    // The pending file's cap a row: desk 1's rows run about 300 bytes.
    std::uintmax_t pending_row_bytes = PENDING_BYTES_PER_ROW;
    double busy_retry_s = 1.0;      // pause before a write the database refused for a passing reason is tried again
    double reopen_s = 15.0;         // pause before an unavailable database is opened again
    double close_drain_s = 3.0;     // at close, how long the rows still queued may take
    // How long a file at the ledger's path that is no whole database, or was just written by
    // another program, must lie unchanged (size, modification time, header) before it is opened:
    // a copy still landing is never given tables or written into.
    double still_s = 1.0;
    const common::Clock* clock = nullptr;  // row stamps and pauses (default: the system clock)
    std::string label = "LAB DB";          // how the notices name the database
    // Where the rows a close cannot write are kept, and read back first at the next start; empty:
    // such rows are lost (counted).
    std::filesystem::path pending;
    // Called on the writer thread each time the database becomes unusable (it cannot be opened,
    // or it refuses rows for good), with a line naming the file and the cause.
    std::function<void(const std::string&)> unusable;
    // Called on the writer thread with a line for the events log and stderr: a pending file set
    // aside, pending rows the ledger refused.
    std::function<void(const std::string&)> tell;
    // Whether the ledger's file system has room (default: disk_has_room); a test may fake it.
    RoomCheck room;
};

// What the close did with the rows it could not write.
struct CloseReport {
    std::size_t kept = 0;     // this close's rows written to the pending file (rows, not writes)
    std::size_t pending = 0;  // rows in the pending file in all (earlier closes' included)
    std::string since;        // the stamp of the oldest of them; "" when none has one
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
    // A push is one write; the pending file read at start is one item of all its writes. The
    // writes are not changed once queued, so the writer's copy of an item shares them; a full
    // queue drops from the front by moving first.
    struct Item {
        std::shared_ptr<std::vector<Write>> writes;
        std::size_t first = 0;
        bool replayed = false;
        std::uint64_t seq = 0;
        // A replay's writes before this one are in the file: kept for a put-back, no longer waiting.
        std::size_t done = 0;
        // Rows of writes already in the file that a full queue dropped: lost should the replay
        // start over (a file put back, a restore), counted then; the rounds that far.
        std::size_t gone_written = 0;
        std::uint64_t passes = 0;
        std::size_t size() const { return writes->size() - first; }
        std::size_t written() const { return done > first ? std::min(done, writes->size()) - first : 0; }
        std::size_t waiting() const { return size() - written(); }
        std::span<const Write> live() const { return std::span<const Write>(*writes).subspan(first); }
    };
    // What the writer thread carries from one round to the next.
    struct RunState {
        std::unique_ptr<Ledger> store;
        // The pending file's replay in progress (the item of that seq), part by part.
        std::unique_ptr<Replay> replay;
        std::shared_ptr<std::vector<Write>> replay_writes;
        std::uint64_t replay_seq = 0;
        bool wrote = false;  // rows written since the last checkpoint
        int broken_in_a_row = 0;
        bool told_unavailable = false;
        bool damaged = false;  // the last write found the file damaged: only a write says it is back
        // Tables of this connection that have used up their row ids: their rows are kept aside.
        std::set<std::string> used_up;
        std::filesystem::path path;  // the ledger's file, once a store has opened it
    };
    // The outcome of one write of the front item.
    struct Attempt {
        bool done = true, retry = false, reopen = false, hold = false, broken = false, given_up = false,
             replaced = false, part = false;
        std::string failure, why;
        std::string aside;  // where a file given up had its log set aside (Replaced::aside)
        Refusals refused;
        // A batch of the desk's own writes, committed: what became of each from the front (the
        // rest stay queued); the cause of each refused one.
        enum class Fate { written, refused, kept };
        std::vector<std::pair<Fate, std::string>> fates;
    };
    void run();
    // Each returns with the lock held; false: the thread ends.
    bool open_store(std::unique_lock<std::mutex>& lk, RunState& rs);
    bool write_front(std::unique_lock<std::mutex>& lk, RunState& rs);
    bool write_batch(std::unique_lock<std::mutex>& lk, RunState& rs, std::size_t at);
    bool after(std::unique_lock<std::mutex>& lk, RunState& rs, const Attempt& a);
    // Every write of an item goes through here (without the lock).
    Attempt attempt(RunState& rs, const Item& item);
    Attempt attempt_batch(RunState& rs, const std::vector<Item>& batch);
    // A write's failure into the attempt: false for a cause of the write's own (none of the
    // passing or broken ones).
    static bool sort_failure(Attempt& a, const std::filesystem::path& path, const std::exception& e);
    // An attempt's outcome for the run, before the queue is settled (without the lock): a write
    // that went in clears the run's trouble, a third failure in a row opens the file afresh, a
    // file replaced under the writer is judged and told.
    void note_outcome(RunState& rs, Attempt& a);
    // With the lock held: the replay item's writes before done are in the file, waiting no more.
    void mark_written(Item& front, std::size_t done);
    void settle(std::unique_lock<std::mutex>& lk, RunState& rs, const Item& item, const Attempt& a);
    void settle_batch(std::unique_lock<std::mutex>& lk, RunState& rs, const std::vector<Item>& batch, Attempt& a);
    // With the lock held: writes kept aside for the pending file, within the queue's bound.
    void keep_aside(std::vector<Write> writes);
    void finish_pending(const std::vector<Write>& kept);
    void tell_refused(const Refusals& refused);
    void tell(const std::string& line);
    void load_pending();
    void keep_pending(std::unique_lock<std::mutex>& lk);
    // The close's rows after those of a pending file this run did not take in, within the bound.
    std::vector<Write> with_earlier(std::vector<Write> left, std::size_t& dropped);
    enum class Trouble { none, unavailable, busy, stalled, refused };
    // The notice of a trouble with the rows queued now (called with the lock held).
    std::string trouble_text(Trouble t, const std::string& failure) const;
    void say(std::unique_lock<std::mutex>& lk, Trouble t, const std::string& failure);
    std::string open_again_text() const;
    // True once the close's drain has run its time.
    bool drain_over() const;
    // The ledger's path before an open: the last store's, else the one the pending file is named
    // after ("<ledger>.pending.json"); empty when neither says.
    std::filesystem::path ledger_path(const RunState& rs) const;
    // Waits (without the lock) until the file at the path is absent, a whole database, or has lain
    // unchanged for still_s; what it found then. Nullopt once the close's drain has run out.
    std::optional<FileLook> wait_still(const std::filesystem::path& path) const;
    // A file given up as overwritten that, once still, is a whole database was replaced: told so.
    void judge_replaced(const RunState& rs, Attempt& a) const;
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
    bool pending_taken_ = false;  // the pending file's rows are in the queue (read, not yet written)
    bool own_turn_ = false;  // a part of a replay went: the desk's own rows queued behind it go next
    std::size_t dropped_untold_ = 0;  // rows the queue's bound dropped since the last line told
    // Writes kept for the pending file, never retried in this run: their tables' ids are used up.
    std::deque<Write> aside_;
    std::set<std::string> told_used_up_;
    std::string error_;
    Trouble trouble_ = Trouble::none;  // the one in force
    std::string trouble_failure_;
    std::string trouble_reason_;
    CloseReport report_;

    std::mutex close_mu_;  // one close at a time
    // The end of the close's drain (steady clock, ns), set by the close: a replay still running
    // then gives up, so the close keeps its time and the rows go back to the pending file.
    std::atomic<std::int64_t> drain_end_ns_{INT64_MAX};
    std::atomic<bool> available_{false};
    std::atomic<std::uint64_t> lost_{0};
    std::thread thread_;
};

}  // namespace tarsel_sqlite
