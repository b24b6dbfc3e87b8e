#include "ledgers/gex_store/store_writer.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <optional>

namespace gex_store {

namespace {

// Another connection holds the file: the row waits, it is not lost.
bool busy(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Failures in a row that end the connection: it is closed and opened again later.
bool broken(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_NOTADB || code == SQLITE_CORRUPT ||
           code == SQLITE_FULL || code == SQLITE_READONLY;
}

}  // namespace

StoreWriter::StoreWriter(Opener open, Notice notice, WriterOptions options)
    : open_(std::move(open)),
      notice_(std::move(notice)),
      options_(options),
      clock_(options.clock != nullptr ? options.clock : &common::system_clock()) {
    thread_ = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StoreWriter::push(Row row) noexcept {
    try {
        {
            std::lock_guard<std::mutex> g(mu_);
            // Full: the oldest row goes, so the newest gamma row (desk 2's level source) is kept.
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

void StoreWriter::log_gex(double price, const LevelsRow& lv) noexcept {
    try {
        std::string ts = _now(*clock_);
        push([ts = std::move(ts), price, lv](GexStore& s) { s.write_gex(ts, price, lv); });
    } catch (...) {
        lost_.fetch_add(1);
    }
}

void StoreWriter::log_state(const Record& d) noexcept {
    try {
        std::string ts = _now(*clock_);
        push([ts = std::move(ts), d](GexStore& s) { s.write_state(d, ts); });
    } catch (...) {
        lost_.fetch_add(1);
    }
}

void StoreWriter::log_bar(const std::string& ts, double o, double h, double l, double c) noexcept {
    try {
        push([ts, o, h, l, c](GexStore& s) { s.write_bar(ts, o, h, l, c); });
    } catch (...) {
        lost_.fetch_add(1);
    }
}

bool StoreWriter::flush(double timeout_s) {
    std::unique_lock<std::mutex> lk(mu_);
    return idle_.wait_for(lk, std::chrono::duration<double>(timeout_s), [this] { return rows_.empty() && !writing_; });
}

std::size_t StoreWriter::queued() const {
    std::lock_guard<std::mutex> g(mu_);
    return rows_.size();
}

std::string StoreWriter::last_error() const {
    std::lock_guard<std::mutex> g(mu_);
    return error_;
}

void StoreWriter::say(const std::string& text) {
    if (!notice_) return;
    try {
        notice_(text);
    } catch (...) {
    }
}

bool StoreWriter::pause(std::unique_lock<std::mutex>& lk, double seconds) {
    wake_.wait_for(lk, std::chrono::duration<double>(seconds), [this] { return stop_; });
    return stop_;
}

void StoreWriter::run() {
    std::unique_ptr<GexStore> store;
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
                const std::size_t waiting = rows_.size();
                lk.unlock();
                if (!told_unavailable)
                    say("LAB DB unavailable (" + failure + ") \xE2\x80\x94 rows queue (" + std::to_string(waiting) +
                        "), opened again every " + std::to_string(static_cast<int>(options_.reopen_s)) + " s");
                told_unavailable = true;
                lk.lock();
                // At close, nothing can be written without the database.
                if (stop_ || pause(lk, options_.reopen_s)) break;
                continue;
            }
            available_.store(true);
            error_.clear();
            if (told_unavailable) {
                const std::string text = "LAB DB open again \xE2\x80\x94 " + std::to_string(rows_.size()) +
                                         " rows queued, " + std::to_string(lost_.load()) + " lost";
                lk.unlock();
                say(text);
                lk.lock();
            }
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
            if (busy(e)) {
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
                const std::size_t waiting = rows_.size();
                lk.unlock();
                say("LAB DB busy (" + failure + ") \xE2\x80\x94 " + std::to_string(waiting) + " rows queued, retrying");
                told_unavailable = true;
                lk.lock();
            }
            // At close a busy database gets no more waits: the rows left are counted as lost.
            if (stop_ || pause(lk, options_.busy_retry_s)) break;
            continue;
        }
        if (!available_.exchange(true) && told_unavailable) {
            const std::string text = "LAB DB open again \xE2\x80\x94 " + std::to_string(rows_.size()) + " rows queued, " +
                                     std::to_string(lost_.load()) + " lost";
            told_unavailable = false;
            lk.unlock();
            say(text);
            lk.lock();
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

}  // namespace gex_store
