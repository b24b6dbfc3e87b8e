// The queued writer's thread: the queue, its rounds of opening and writing, and the notices of
// the database's state.
#include "ledgers/sqlite/queued_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "common/atomic_file.h"
#include "ledgers/sqlite/write_failures.h"

namespace tarsel_sqlite {

QueuedWriter::QueuedWriter(Opener open, Notice notice, WriterOptions options)
    : open_(std::move(open)),
      notice_(std::move(notice)),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? options_.clock : &common::system_clock()) {
    thread_ = std::thread([this] { run(); });
}

QueuedWriter::~QueuedWriter() { close(); }

CloseReport QueuedWriter::close() {
    std::lock_guard<std::mutex> once(close_mu_);
    {
        std::lock_guard<std::mutex> g(mu_);
        if (!stop_) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                    std::chrono::duration<double>(options_.close_drain_s));
            drain_end_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count());
        }
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> g(mu_);
    report_.lost = lost_.load();
    return report_;
}

void QueuedWriter::push(Write row) noexcept {
    try {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (closed_) {
                lost_.fetch_add(std::max<std::size_t>(1, row.rows.size()));
                return;
            }
            // Full: the oldest rows go, so the newest rows (desk 2's level source) are kept; a
            // pending file's rows are dropped from its front in one step.
            while (!rows_.empty() && row_count_ >= options_.capacity) {
                Item& front = rows_.front();
                // A replay's writes already in the file leave first: they wait no more, but are
                // counted lost should the replay have to start over.
                const std::size_t skip = front.written();
                const std::size_t n = std::min(front.size(), skip + row_count_ - options_.capacity + 1);
                front.gone_written += rows_in(front.live().subspan(0, skip));
                const std::size_t dropped = rows_in(front.live().subspan(skip, n - skip));
                lost_.fetch_add(dropped);
                dropped_untold_ += dropped;
                front.first += n;
                row_count_ -= n - skip;
                if (front.size() == 0) rows_.pop_front();
            }
            auto one = std::make_shared<std::vector<Write>>();
            one->push_back(std::move(row));
            rows_.push_back(Item{std::move(one), 0, false, ++seq_});
            ++row_count_;
        }
        wake_.notify_one();
    } catch (...) {
        lost_.fetch_add(1);
    }
}

bool QueuedWriter::flush(double timeout_s) {
    std::unique_lock<std::mutex> lk(mu_);
    return idle_.wait_for(lk, std::chrono::duration<double>(timeout_s), [this] { return rows_.empty() && !writing_; });
}

std::size_t QueuedWriter::queued() const {
    std::lock_guard<std::mutex> g(mu_);
    return row_count_;
}

std::string QueuedWriter::last_error() const {
    std::lock_guard<std::mutex> g(mu_);
    return error_;
}

std::string QueuedWriter::status() const {
    std::lock_guard<std::mutex> g(mu_);
    return trouble_text(trouble_, trouble_failure_);
}

std::string QueuedWriter::reason() const {
    std::lock_guard<std::mutex> g(mu_);
    return trouble_ == Trouble::none ? std::string() : trouble_reason_;
}

bool QueuedWriter::unusable() const {
    std::lock_guard<std::mutex> g(mu_);
    return trouble_ == Trouble::unavailable || trouble_ == Trouble::refused;
}

std::string QueuedWriter::trouble_text(Trouble t, const std::string& failure) const {
    switch (t) {
        case Trouble::unavailable:
            return options_.label + " unavailable (" + failure + ") \xE2\x80\x94 rows queue (" +
                   std::to_string(row_count_) + "), opened again every " +
                   std::to_string(static_cast<int>(options_.reopen_s)) + " s";
        case Trouble::busy:
            return options_.label + " busy (" + failure + ") \xE2\x80\x94 " + std::to_string(row_count_) +
                   " rows queued, retrying";
        case Trouble::stalled:
            return options_.label + " cannot write (" + failure + ") \xE2\x80\x94 " + std::to_string(row_count_) +
                   " rows queued, retrying";
        case Trouble::refused:
            return options_.label + " refuses rows (" + failure + ") \xE2\x80\x94 " + std::to_string(lost_.load()) +
                   " lost";
        case Trouble::none: break;
    }
    return {};
}

// Called and returns with the lock held; the notice itself runs without it. Trouble::none says
// the database writes again.
void QueuedWriter::say(std::unique_lock<std::mutex>& lk, Trouble t, const std::string& failure) {
    trouble_ = t;
    trouble_failure_ = failure;
    const bool unusable = (t == Trouble::unavailable || t == Trouble::refused) && options_.unusable;
    if (!notice_ && !unusable) return;
    const std::string text = t == Trouble::none ? open_again_text() : trouble_text(t, failure);
    const std::string line =
        unusable ? options_.label + " not usable (" + failure + ") \xE2\x80\x94 rows are not recorded" : std::string();
    lk.unlock();
    try {
        if (notice_) notice_(text);
    } catch (...) {
    }
    try {
        if (unusable) options_.unusable(line);
    } catch (...) {
    }
    lk.lock();
}

std::string QueuedWriter::open_again_text() const {
    return options_.label + " open again \xE2\x80\x94 " + std::to_string(row_count_) + " rows queued, " +
           std::to_string(lost_.load()) + " lost";
}

bool QueuedWriter::drain_over() const {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() >= drain_end_ns_.load();
}

std::filesystem::path QueuedWriter::ledger_path(const RunState& rs) const {
    if (!rs.path.empty()) return rs.path;
    constexpr std::string_view tail = ".pending.json";
    const std::string name = options_.pending.filename().string();
    if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return {};
    return options_.pending.parent_path() / name.substr(0, name.size() - tail.size());
}

std::optional<FileLook> QueuedWriter::wait_still(const std::filesystem::path& path) const {
    using namespace std::chrono;
    const auto still = duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, options_.still_s)));
    FileLook was = look_at(path);
    if (!was.present || was.whole) return was;
    // Written longer ago than the stillness time: nothing is writing it now.
    const auto age = system_clock::now().time_since_epoch() - nanoseconds(was.mtime_ns);
    if (age >= still) return was;
    auto since = steady_clock::now();
    for (;;) {
        if (drain_over()) return std::nullopt;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(still / 10 + milliseconds(1), milliseconds(50)));
        FileLook now = look_at(path);
        if (!now.present || now.whole) return now;
        if (now != was) {
            was = now;
            since = steady_clock::now();
        } else if (steady_clock::now() - since >= still) {
            return now;
        }
    }
}

void QueuedWriter::judge_replaced(const RunState& rs, Attempt& a) const {
    const std::filesystem::path path = rs.path.empty() && rs.store ? rs.store->path : rs.path;
    if (path.empty() || a.why == "replaced by another program" || a.why == "removed by another program") return;
    const auto look = wait_still(path);
    // Seen mid-copy (emptied, its header not yet written): what lands is told for what it is.
    if (look && look->whole) {
        a.why = "replaced by another program";
        a.failure = path.string() + ": replaced by another program" + a.aside;
    }
}

bool QueuedWriter::pause(std::unique_lock<std::mutex>& lk, double seconds) {
    wake_.wait_for(lk, std::chrono::duration<double>(seconds), [this] { return stop_; });
    return stop_;
}

void QueuedWriter::tell(const std::string& line) {
    try {
        if (options_.tell) options_.tell(line);
    } catch (...) {
    }
}

void QueuedWriter::tell_refused(const Refusals& refused) {
    std::size_t said = 0;
    for (const auto& [why, n] : refused.reasons) {
        said += n;
        tell(options_.label + ": " + std::to_string(n) + " pending rows refused by the ledger: " + why);
    }
    for (const auto& [what, n] : refused.replaces) {
        said += n;
        tell(options_.label + ": " + std::to_string(n) + " pending rows refused: " + what +
             ", a replace no desk writes (only open_iv is replaced, by day)");
    }
    for (const auto& [key, n] : refused.keys) {
        said += n;
        tell(options_.label + ": " + std::to_string(n) + " pending rows refused: they name " + key +
             ", which only the ledger sets");
    }
    for (const auto& [table, n] : refused.used_up)
        tell(options_.label + ": " + std::to_string(n) + " pending rows of " + table +
             " kept in the pending file: the table has used up its row ids");
    if (refused.count > said)
        tell(options_.label + ": " + std::to_string(refused.count - said) +
             " pending rows refused by the ledger: other causes");
}

// Opens the database when the thread has none. Returns with a store, or after the pause that
// follows a failed open (false when that ends the thread).
bool QueuedWriter::open_store(std::unique_lock<std::mutex>& lk, RunState& rs) {
    lk.unlock();
    // A copy still landing at the path would be given tables here, and written into.
    if (const auto path = ledger_path(rs); !path.empty() && !wait_still(path)) {
        lk.lock();
        return false;
    }
    std::string failure, why;
    std::filesystem::path opened;
    try {
        rs.store = open_();
        if (rs.store) opened = rs.path = rs.store->path;
        if (!rs.store) failure = "no database";
        if (rs.store) {
            // The writer checkpoints after each batch or part, not after each statement. (The open
            // itself refuses a damaged file, before its schema step.)
            rs.store->conn.checkpoint_each(false);
            rs.store->conn.locked([](Session& s) {
                s.exec("PRAGMA journal_size_limit = " + std::to_string(WAL_SIZE_LIMIT));
            });
        }
    } catch (const std::exception& e) {
        rs.store.reset();
        failure = e.what();
        why = failure_reason(e);
    } catch (...) {
        rs.store.reset();
        failure = "unknown failure";
    }
    // Every line names its file: SQLite's "database disk image is malformed" alone (a quick check
    // failing partway) does not say which.
    if (!rs.store && !opened.empty() && failure.find(opened.string()) == std::string::npos)
        failure = opened.string() + ": " + failure;
    lk.lock();
    if (rs.store) {
        if (rs.damaged) return true;
        available_.store(true);
        error_.clear();
        if (rs.told_unavailable) say(lk, Trouble::none, {});
        rs.told_unavailable = false;
        return true;
    }
    available_.store(false);
    error_ = failure;
    // A full disk or a failing device stops the open as it stops a write: the rows wait for it. A
    // file that cannot be opened at all is no ledger now.
    const bool waits = why == "disk full" || why == "I/O error" || why == "read-only" || why == "busy";
    const Trouble t = waits ? (why == "busy" ? Trouble::busy : Trouble::stalled) : Trouble::unavailable;
    if (why.empty() || why == "refused") why = "not a ledger";
    if (!rs.told_unavailable || trouble_ != t || trouble_reason_ != why) {
        trouble_reason_ = why;
        say(lk, t, failure);
    }
    rs.told_unavailable = true;
    // At close, nothing can be written without the database.
    return !(stop_ || pause(lk, waits ? options_.busy_retry_s : options_.reopen_s));
}

QueuedWriter::Attempt QueuedWriter::attempt(RunState& rs, const Item& item) {
    Attempt a;
    Ledger& store = *rs.store;
    try {
        if (item.replayed) {
            // Part by part, each a short transaction checked as any write; the replay keeps every
            // write until the last part is in, so a file put back meanwhile gets them all again.
            if (!rs.replay || rs.replay_seq != item.seq) {
                rs.replay_writes = item.writes;
                rs.replay = std::make_unique<Replay>(std::span<const Write>(*item.writes), options_.room);
                rs.replay_seq = item.seq;
            }
            Replay& replay = *rs.replay;
            const bool whole = replay.step(store.conn, item.first, [this] { return drain_over(); },
                                           [&] { finish_pending(replay.refused().kept); });
            // The part's rows wait no more from the moment they are in: room in the queue at once.
            {
                std::lock_guard<std::mutex> g(mu_);
                if (!rows_.empty() && rows_.front().seq == item.seq)
                    mark_written(rows_.front(), std::max(rows_.front().done, replay.done()));
            }
            // Each part's pages go into the file before the next: the log stays short, and the
            // check before the checkpoint finds a file put back as at any write.
            store.conn.checkpoint();
            if (whole) {
                a.refused = rs.replay->refused();
                rs.replay.reset();
                rs.replay_writes.reset();
            } else {
                a.done = false;
                a.part = true;
            }
        } else {
            apply(store.conn, item.live().front());
        }
    } catch (const ReplayGivenUp&) {
        a.done = false;  // still queued, for the pending file
        a.given_up = true;
    } catch (const std::exception& e) {
        (void)sort_failure(a, store.path, e);
    }
    return a;
}

bool QueuedWriter::sort_failure(Attempt& a, const std::filesystem::path& path, const std::exception& e) {
    a.failure = path.string() + ": " + e.what();
    a.why = failure_reason(e);
    if (const auto* r = dynamic_cast<const Replaced*>(&e)) {
        a.replaced = true;
        a.aside = r->aside();
    }
    if (held_elsewhere(e)) {
        // Another connection holds the file: the row waits, it is not lost.
        a.done = false;
        a.retry = true;
    } else if (passing(e)) {
        // A full disk or a failing device: the row waits too, and a fresh connection tries
        // again (one opened read-only stays so).
        a.done = false;
        a.retry = true;
        a.hold = true;
        a.reopen = code_of(e) != SQLITE_FULL;
    } else if (broken(e)) {
        // A file damaged or replaced under the writer is no ledger now: the row waits for one.
        a.done = false;
        a.broken = true;
    } else {
        return false;
    }
    return true;
}

// The desk's own writes from the batch's front, in one transaction, each in a savepoint of its own:
// one the ledger refuses for itself is left out alone, one whose table has used up its ids is kept
// aside (the transaction, which SQLite then ends, goes again without that table's writes). A failure
// of any other kind leaves every write of the batch queued, no transaction open.
QueuedWriter::Attempt QueuedWriter::attempt_batch(RunState& rs, const std::vector<Item>& batch) {
    Ledger& store = *rs.store;
    for (;;) {
        Attempt a;
        try {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(QUEUE_BATCH_S));
            store.conn.transaction([&](Session& s) {
                for (const Item& item : batch) {
                    if (!a.fates.empty() && std::chrono::steady_clock::now() >= until) break;
                    const Write& w = item.live().front();
                    if (rs.used_up.count(w.table) > 0) {
                        a.fates.emplace_back(Attempt::Fate::kept, std::string());
                        continue;
                    }
                    s.exec("SAVEPOINT queued_write");
                    try {
                        if (!w.replace_col.empty())
                            s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
                        s.exec_many(insert_of(w), w.rows);
                        s.exec("RELEASE queued_write");
                        a.fates.emplace_back(Attempt::Fate::written, std::string());
                    } catch (const std::exception& e) {
                        throw_if_ids_used_up(e, w.table, store.path, options_.room);
                        if (!refused_row(e) || !s.in_transaction()) throw;
                        s.exec("ROLLBACK TO queued_write");
                        s.exec("RELEASE queued_write");
                        a.fates.emplace_back(Attempt::Fate::refused, store.path.string() + ": " + e.what());
                    }
                }
            });
            store.conn.checkpoint();
            rs.wrote = false;
        } catch (const IdsUsedUp& e) {
            rs.used_up.insert(e.table());
            {
                std::lock_guard<std::mutex> g(mu_);
                if (!told_used_up_.insert(e.table()).second) continue;
            }
            tell(options_.label + ": " + store.path.string() + ": " + e.what() +
                 " \xE2\x80\x94 its rows are kept in the pending file, the other tables' rows are written");
            continue;
        } catch (const std::exception& e) {
            a.fates.clear();  // rolled back: nothing of the batch went in
            // Refused for a cause of its own: the front write alone goes, counted.
            if (!sort_failure(a, store.path, e)) a.fates.emplace_back(Attempt::Fate::refused, a.failure);
        }
        return a;
    }
}

// A replay done: its file goes, or keeps the rows set aside alone (kept in memory for the close
// when it cannot be written).
void QueuedWriter::finish_pending(const std::vector<Write>& kept) {
    std::error_code ec;
    if (kept.empty()) {
        std::filesystem::remove(options_.pending, ec);
        return;
    }
    try {
        common::atomic_write(options_.pending, pending_text(kept));
    } catch (...) {
        std::filesystem::remove(options_.pending, ec);
        std::lock_guard<std::mutex> g(mu_);
        keep_aside(kept);
    }
}

// With the lock held.
void QueuedWriter::keep_aside(std::vector<Write> writes) {
    for (Write& w : writes) aside_.push_back(std::move(w));
    std::size_t dropped = 0;
    while (aside_.size() > options_.capacity) {
        dropped += std::max<std::size_t>(1, aside_.front().rows.size());
        aside_.pop_front();
    }
    lost_.fetch_add(dropped);
}

// Writes the front item. Returns with the lock held; false when the thread ends.
bool QueuedWriter::write_front(std::unique_lock<std::mutex>& lk, RunState& rs) {
    // After each part of a replay, the desk's own rows queued behind it go (at the close, first).
    std::size_t at = 0;
    if (rows_.front().replayed && (own_turn_ || stop_) && rows_.size() > 1) at = 1;
    else own_turn_ = false;
    if (!rows_[at].replayed) return write_batch(lk, rs, at);
    // A copy (its writes shared): a full queue may drop the front while it is written.
    const Item item = rows_[at];
    writing_ = true;
    lk.unlock();
    Attempt a = attempt(rs, item);
    // A part given up wrote nothing: the file as it is still holds its rows.
    if (!a.given_up && a.failure.empty()) {
        rs.wrote = true;
        if (a.part) own_turn_ = true;
        if (a.refused.count > 0 || !a.refused.used_up.empty()) tell_refused(a.refused);
    }
    note_outcome(rs, a);
    lk.lock();
    writing_ = false;
    settle(lk, rs, item, a);
    return after(lk, rs, a);
}

void QueuedWriter::note_outcome(RunState& rs, Attempt& a) {
    if (!a.given_up && a.failure.empty()) {
        rs.broken_in_a_row = 0;
        rs.damaged = false;
    } else if (!a.failure.empty() && a.done && !a.reopen && ++rs.broken_in_a_row >= 3) {
        a.reopen = true;
    }
    // Each file given up throws this once: its connection is closed before the next write.
    if (a.replaced) {
        judge_replaced(rs, a);
        tell(options_.label + ": " + a.failure);
    }
}

// The desk's own writes from the queue's at-th item on, as one batch.
bool QueuedWriter::write_batch(std::unique_lock<std::mutex>& lk, RunState& rs, std::size_t at) {
    std::vector<Item> batch;
    for (std::size_t i = at; i < rows_.size() && batch.size() < QUEUE_BATCH_WRITES && !rows_[i].replayed; ++i)
        batch.push_back(rows_[i]);
    writing_ = true;
    lk.unlock();
    Attempt a = attempt_batch(rs, batch);
    note_outcome(rs, a);
    lk.lock();
    writing_ = false;
    settle_batch(lk, rs, batch, a);
    return after(lk, rs, a);
}

// With the lock held: the queue after a batch. Each write written, refused for good (counted) or
// kept aside leaves the queue, unless a full queue dropped it meanwhile.
void QueuedWriter::settle_batch(std::unique_lock<std::mutex>& lk, RunState& rs, const std::vector<Item>& batch, Attempt& a) {
    if (!a.failure.empty()) error_ = a.failure;
    std::map<std::uint64_t, std::size_t> fate_of;  // seq to its place in the batch
    for (std::size_t i = 0; i < a.fates.size() && i < batch.size(); ++i) fate_of[batch[i].seq] = i;
    std::string refused;
    std::vector<Write> kept;
    // The batch lies within the queue's first items: a pending file's item before it, or none.
    std::size_t others = 0;
    for (auto it = rows_.begin(); it != rows_.end() && !fate_of.empty() && others < 2;) {
        const auto f = fate_of.find(it->seq);
        if (f == fate_of.end()) {
            ++others;
            ++it;
            continue;
        }
        const auto& [fate, why] = a.fates[f->second];
        if (fate == Attempt::Fate::refused) {
            lost_.fetch_add(rows_in(it->live()));
            refused = why;
        } else if (fate == Attempt::Fate::kept) {
            for (const Write& w : it->live()) kept.push_back(w);
        }
        row_count_ -= it->waiting();
        fate_of.erase(f);
        it = rows_.erase(it);
    }
    if (!kept.empty()) keep_aside(std::move(kept));
    if (!refused.empty()) {
        error_ = refused;
        const std::string r = "refused";
        if (trouble_ != Trouble::refused || trouble_reason_ != r) {
            trouble_reason_ = r;
            say(lk, Trouble::refused, refused);
        }
        rs.told_unavailable = true;
        available_.store(false);
        a.failure = refused;  // no "open again" until a later write goes in
    }
}

// After a write: the connection given up, a pause, or on. Returns with the lock held; false when
// the thread ends.
bool QueuedWriter::after(std::unique_lock<std::mutex>& lk, RunState& rs, const Attempt& a) {
    if (a.broken) {
        rs.damaged = true;
        available_.store(false);
        if (trouble_ != Trouble::unavailable || trouble_reason_ != a.why) {
            trouble_reason_ = a.why;
            say(lk, Trouble::unavailable, a.failure);
        }
        rs.told_unavailable = true;
        lk.unlock();
        rs.store.reset();
        lk.lock();
        return !(stop_ || pause(lk, options_.reopen_s));
    }
    if (a.reopen && !a.retry) {
        rs.broken_in_a_row = 0;
        available_.store(false);
        lk.unlock();
        rs.store.reset();
        lk.lock();
        return true;
    }
    if (a.retry) {
        const Trouble t = a.hold ? Trouble::stalled : Trouble::busy;
        if (available_.exchange(false) || trouble_ != t || trouble_reason_ != a.why) {
            trouble_reason_ = a.why;
            say(lk, t, a.failure);
            rs.told_unavailable = true;
        }
        if (a.reopen) {
            lk.unlock();
            rs.store.reset();
            lk.lock();
        }
        // At close a refusing database gets no more waits: the rows left go to the pending file.
        return !(stop_ || pause(lk, options_.busy_retry_s));
    }
    if (a.failure.empty() && !available_.exchange(true) && rs.told_unavailable) {
        rs.told_unavailable = false;
        say(lk, Trouble::none, {});
    }
    if (rows_.empty()) idle_.notify_all();
    return true;
}

void QueuedWriter::mark_written(Item& front, std::size_t done) {
    const std::size_t before = front.waiting();
    front.done = done;
    row_count_ = row_count_ + front.waiting() - before;
}

// With the lock held: the queue after the item's write. A row that was written, or refused for
// good (counted), leaves the queue, unless a full queue dropped it meanwhile.
void QueuedWriter::settle(std::unique_lock<std::mutex>& lk, RunState& rs, const Item& item, const Attempt& a) {
    if (!a.failure.empty()) error_ = a.failure;
    if (a.part && rs.replay && !rows_.empty() && rows_.front().seq == item.seq) {
        Item& front = rows_.front();
        // A replay started over (a file put back) waits again for what it had written.
        mark_written(front, rs.replay->done());
        if (front.passes != rs.replay->passes()) {
            front.passes = rs.replay->passes();
            const std::size_t gone = front.gone_written;
            front.gone_written = 0;
            if (gone > 0) {
                lost_.fetch_add(gone);
                const std::string line = options_.label + ": the replay starts over and " + std::to_string(gone) +
                                         " of its rows already written went to keep the queue's bound: lost, " +
                                         std::to_string(lost_.load()) + " lost in all";
                lk.unlock();
                tell(line);
                lk.lock();
            }
        }
    }
    if (!a.done) return;
    for (std::size_t i = 0; i < rows_.size() && i < 2; ++i) {
        if (rows_[i].seq != item.seq) continue;
        row_count_ -= rows_[i].waiting();
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    if (item.replayed) pending_taken_ = false;
    lost_.fetch_add(a.refused.count);
    if (a.failure.empty()) return;
    lost_.fetch_add(rows_in(item.live()));
    if (item.replayed) {
        std::error_code ec;
        std::filesystem::remove(options_.pending, ec);
    }
    const std::string r = a.why.empty() ? "refused" : a.why;
    if (trouble_ != Trouble::refused || trouble_reason_ != r) {
        trouble_reason_ = r;
        say(lk, Trouble::refused, a.failure);
    }
    rs.told_unavailable = true;
    available_.store(false);
}

void QueuedWriter::run() {
    load_pending();
    RunState rs;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        if (dropped_untold_ > 0) {
            const std::string line = options_.label + ": " + std::to_string(dropped_untold_) +
                                     " of the oldest rows went to keep the queue's bound of " +
                                     std::to_string(options_.capacity) + ", " + std::to_string(lost_.load()) + " lost in all";
            dropped_untold_ = 0;
            lk.unlock();
            tell(line);
            lk.lock();
            continue;
        }
        if (stop_ && (rows_.empty() || drain_over())) break;
        if (!rs.store) {
            if (!open_store(lk, rs)) break;
            if (!rs.store) continue;
        }
        if (rows_.empty() && rs.wrote) {
            // Drained: the file at rest holds its rows itself, before any flush is answered.
            rs.wrote = false;
            writing_ = true;
            lk.unlock();
            Attempt a;
            try {
                rs.store->conn.checkpoint();
            } catch (const Replaced& e) {
                (void)sort_failure(a, rs.store->path, e);
            } catch (...) {
            }
            if (a.replaced) {
                judge_replaced(rs, a);
                tell(options_.label + ": " + a.failure);
                rs.store.reset();
            }
            lk.lock();
            writing_ = false;
            continue;
        }
        if (rows_.empty()) {
            idle_.notify_all();
            wake_.wait(lk, [this] { return stop_ || !rows_.empty(); });
            continue;
        }
        if (!write_front(lk, rs)) break;
    }
    closed_ = true;
    writing_ = false;
    keep_pending(lk);
    idle_.notify_all();
    lk.unlock();
    // A file put in place since the last write is told as at a write; the close keeps it whole.
    if (rs.store) {
        if (const std::string found = rs.store->conn.close_check(); !found.empty())
            tell(options_.label + ": " + rs.store->path.string() + ": " + found);
    }
    rs.store.reset();
}

}  // namespace tarsel_sqlite
