#include "ledgers/sqlite/queued_writer.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <optional>

namespace tarsel_sqlite {

namespace {

// Failures in a row that end the connection: it is closed and opened again later.
bool broken(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_NOTADB || code == SQLITE_CORRUPT ||
           code == SQLITE_FULL || code == SQLITE_READONLY;
}

}  // namespace

QueuedWriter::QueuedWriter(Opener open, Notice notice, WriterOptions options)
    : open_(std::move(open)),
      notice_(std::move(notice)),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? options_.clock : &common::system_clock()) {
    thread_ = std::thread([this] { run(); });
}

QueuedWriter::~QueuedWriter() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void QueuedWriter::push(Row row) noexcept {
    try {
        {
            std::lock_guard<std::mutex> g(mu_);
            // Full: the oldest row goes, so the newest rows (desk 2's level source) are kept.
            if (rows_.size() >= options_.capacity) {
                rows_.pop_front();
                lost_.fetch_add(1);
            }
            rows_.push_back(std::move(row));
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
    return rows_.size();
}

std::string QueuedWriter::last_error() const {
    std::lock_guard<std::mutex> g(mu_);
    return error_;
}

std::string QueuedWriter::status() const {
    std::lock_guard<std::mutex> g(mu_);
    return trouble_text(trouble_, trouble_failure_);
}

std::string QueuedWriter::trouble_text(Trouble t, const std::string& failure) const {
    switch (t) {
        case Trouble::unavailable:
            return options_.label + " unavailable (" + failure + ") \xE2\x80\x94 rows queue (" +
                   std::to_string(rows_.size()) + "), opened again every " +
                   std::to_string(static_cast<int>(options_.reopen_s)) + " s";
        case Trouble::busy:
            return options_.label + " busy (" + failure + ") \xE2\x80\x94 " + std::to_string(rows_.size()) +
                   " rows queued, retrying";
        case Trouble::none: break;
    }
    return {};
}

// Called and returns with the lock held; the notice itself runs without it. Trouble::none says
// the database writes again.
void QueuedWriter::say(std::unique_lock<std::mutex>& lk, Trouble t, const std::string& failure) {
    trouble_ = t;
    trouble_failure_ = failure;
    if (!notice_) return;
    const std::string text = t == Trouble::none ? open_again_text() : trouble_text(t, failure);
    lk.unlock();
    try {
        notice_(text);
    } catch (...) {
    }
    lk.lock();
}

std::string QueuedWriter::open_again_text() const {
    return options_.label + " open again \xE2\x80\x94 " + std::to_string(rows_.size()) + " rows queued, " +
           std::to_string(lost_.load()) + " lost";
}

bool QueuedWriter::pause(std::unique_lock<std::mutex>& lk, double seconds) {
    wake_.wait_for(lk, std::chrono::duration<double>(seconds), [this] { return stop_; });
    return stop_;
}

void QueuedWriter::run() {
    std::unique_ptr<Ledger> store;
    std::optional<std::chrono::steady_clock::time_point> drain_until;  // end of the close's drain
    int broken_in_a_row = 0;
    bool told_unavailable = false;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        if (stop_) {
            const auto now = std::chrono::steady_clock::now();
            if (!drain_until)
                drain_until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(options_.close_drain_s));
            if (rows_.empty() || now >= *drain_until) break;
        }
        if (!store) {
            lk.unlock();
            std::string failure;
            try {
                store = open_();
                if (!store) failure = "no database";
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "unknown failure";
            }
            lk.lock();
            if (!store) {
                available_.store(false);
                error_ = failure;
                if (!told_unavailable) say(lk, Trouble::unavailable, failure);
                told_unavailable = true;
                // At close, nothing can be written without the database.
                if (stop_ || pause(lk, options_.reopen_s)) break;
                continue;
            }
            available_.store(true);
            error_.clear();
            if (told_unavailable) say(lk, Trouble::none, {});
            told_unavailable = false;
        }
        if (rows_.empty()) {
            idle_.notify_all();
            wake_.wait(lk, [this] { return stop_ || !rows_.empty(); });
            continue;
        }
        Row row = rows_.front();
        writing_ = true;
        lk.unlock();
        bool done = true, retry = false, reopen = false;
        std::string failure;
        try {
            row(*store);
            broken_in_a_row = 0;
        } catch (const SQLite::Exception& e) {
            failure = store->path.string() + ": " + e.what();
            // Another connection holds the file: the row waits, it is not lost.
            if (held_elsewhere(e)) {
                done = false;
                retry = true;
            } else if (broken(e) || ++broken_in_a_row >= 3) {
                reopen = true;
            }
        } catch (const std::exception& e) {
            failure = store->path.string() + ": " + e.what();
        }
        lk.lock();
        writing_ = false;
        if (!failure.empty()) error_ = failure;
        if (done) {
            // A row that was written, or refused for good (counted), leaves the queue.
            if (!rows_.empty()) rows_.pop_front();
            if (!failure.empty()) lost_.fetch_add(1);
        }
        if (reopen) {
            broken_in_a_row = 0;
            available_.store(false);
            lk.unlock();
            store.reset();
            lk.lock();
            continue;
        }
        if (retry) {
            if (available_.exchange(false)) {
                say(lk, Trouble::busy, failure);
                told_unavailable = true;
            }
            // At close a busy database gets no more waits: the rows left are counted as lost.
            if (stop_ || pause(lk, options_.busy_retry_s)) break;
            continue;
        }
        if (!available_.exchange(true) && told_unavailable) {
            told_unavailable = false;
            say(lk, Trouble::none, {});
        }
        if (rows_.empty()) idle_.notify_all();
    }
    // Rows that could not be written before the close are lost, and counted.
    lost_.fetch_add(rows_.size());
    rows_.clear();
    writing_ = false;
    idle_.notify_all();
    lk.unlock();
    store.reset();
}

}  // namespace tarsel_sqlite
