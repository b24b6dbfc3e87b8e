#include "common/json.h"
#include "ledgers/sqlite/queued_writer.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <rapidjson/stringbuffer.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"

namespace tarsel_sqlite {

namespace {

int code_of(const std::exception& e) {
    const auto* s = dynamic_cast<const SQLite::Exception*>(&e);
    return s ? (s->getErrorCode() & 0xff) : -1;
}

// Failures that pass (space freed, a device back, a permission restored, a file made openable):
// the row waits and is tried again, as for a lock.
bool passing(const std::exception& e) {
    const int code = code_of(e);
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_CANTOPEN;
}

// Failures in a row that end the connection: it is closed and opened again later.
bool broken(const std::exception& e) {
    const int code = code_of(e);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// The pending file names tables and columns that go into statement text: plain identifiers only.
bool identifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string insert_of(const Write& w) {
    std::vector<std::string_view> cols(w.columns.begin(), w.columns.end());
    return insert_sql(w.table, cols);
}

common::JsonValue json_of(const Value& v, common::JsonAllocator& a) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return common::JsonValue(static_cast<int64_t>(*i));
    if (const auto* d = std::get_if<double>(&v)) return common::JsonValue(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return common::json_string(*s, a);
    return common::JsonValue(rapidjson::kNullType);
}

Value value_of(const common::JsonValue& j) {
    if (j.IsNull()) return Value();
    if (j.IsString()) return Value(std::string(j.GetString(), j.GetStringLength()));
    if (j.IsInt64()) return Value(static_cast<std::int64_t>(j.GetInt64()));
    if (j.IsNumber()) return Value(j.GetDouble());
    throw std::runtime_error("a value that is no number, text or null");
}

const common::JsonValue& array_in(const common::JsonValue& obj, const char* key) {
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsArray()) throw std::runtime_error(std::string("no ") + key + " list");
    return it->value;
}

std::string text_in(const common::JsonValue& obj, const char* key) {
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsString()) throw std::runtime_error(std::string("no ") + key + " text");
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

void apply(Connection& conn, const Write& w) {
    if (w.replace_col.empty() && w.rows.size() == 1) {
        conn.exec(insert_of(w), w.rows.front());
        return;
    }
    conn.transaction([&](Session& s) {
        if (!w.replace_col.empty()) s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
        s.exec_many(insert_of(w), w.rows);
    });
}

void apply_once(Connection& conn, const std::vector<Write>& writes) {
    conn.transaction([&](Session& s) {
        // Per table and row: how often it was there before this replay, and how often it came since.
        std::map<std::pair<std::string, std::string>, std::pair<std::int64_t, std::int64_t>> seen;
        for (const Write& w : writes) {
            const std::string ins = insert_of(w);
            if (!w.replace_col.empty()) {
                // Replacing a snapshot whole comes out the same however often it runs.
                s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
                s.exec_many(ins, w.rows);
                continue;
            }
            std::string match = "SELECT COUNT(*) FROM " + w.table + " WHERE ";
            for (std::size_t i = 0; i < w.columns.size(); ++i)
                match += (i ? " AND " : "") + w.columns[i] + " IS ?";
            for (const Params& row : w.rows) {
                std::string key;
                for (const Value& v : row) key += repr(v) + '\x1f';
                auto it = seen.find({w.table, key});
                if (it == seen.end()) {
                    const auto n = s.query(match, row).at(0).at(0);
                    const auto* c = std::get_if<std::int64_t>(&n);
                    it = seen.emplace(std::make_pair(w.table, key), std::make_pair(c ? *c : 0, 0)).first;
                }
                if (++it->second.second > it->second.first) s.exec(ins, row);
            }
        }
    });
}

std::string pending_text(const std::vector<Write>& writes) {
    common::JsonDocument d;
    d.SetObject();
    auto& a = d.GetAllocator();
    common::JsonValue list(rapidjson::kArrayType);
    for (const Write& w : writes) {
        common::JsonValue o(rapidjson::kObjectType);
        o.AddMember("table", common::json_string(w.table, a), a);
        common::JsonValue cols(rapidjson::kArrayType);
        for (const auto& c : w.columns) cols.PushBack(common::json_string(c, a), a);
        o.AddMember("columns", cols, a);
        common::JsonValue rows(rapidjson::kArrayType);
        for (const Params& r : w.rows) {
            common::JsonValue row(rapidjson::kArrayType);
            for (const Value& v : r) row.PushBack(json_of(v, a), a);
            rows.PushBack(row, a);
        }
        o.AddMember("rows", rows, a);
        if (!w.replace_col.empty()) {
            o.AddMember("replace_col", common::json_string(w.replace_col, a), a);
            o.AddMember("replace_val", json_of(w.replace_val, a), a);
        }
        list.PushBack(o, a);
    }
    d.AddMember("writes", list, a);
    return common::to_json(d) + "\n";
}

std::vector<Write> read_pending(std::string_view text) {
    const common::JsonDocument d = common::parse_json(text);
    if (!d.IsObject()) throw std::runtime_error("not an object");
    std::vector<Write> out;
    for (const auto& o : array_in(d, "writes").GetArray()) {
        if (!o.IsObject()) throw std::runtime_error("a write that is not an object");
        Write w;
        w.table = text_in(o, "table");
        if (!identifier(w.table)) throw std::runtime_error("a table name that is no plain name");
        for (const auto& c : array_in(o, "columns").GetArray()) {
            if (!c.IsString() || !identifier(c.GetString())) throw std::runtime_error("a column name that is no plain name");
            w.columns.emplace_back(c.GetString());
        }
        if (w.columns.empty()) throw std::runtime_error("a write without columns");
        for (const auto& r : array_in(o, "rows").GetArray()) {
            if (!r.IsArray() || r.Size() != w.columns.size()) throw std::runtime_error("a row of the wrong width");
            Params p;
            for (const auto& v : r.GetArray()) p.push_back(value_of(v));
            w.rows.push_back(std::move(p));
        }
        if (o.HasMember("replace_col")) {
            w.replace_col = text_in(o, "replace_col");
            if (!identifier(w.replace_col)) throw std::runtime_error("a column name that is no plain name");
            const auto it = o.FindMember("replace_val");
            if (it == o.MemberEnd()) throw std::runtime_error("no replace_val");
            w.replace_val = value_of(it->value);
        }
        out.push_back(std::move(w));
    }
    return out;
}

std::string failure_reason(const std::exception& e) {
    switch (code_of(e)) {
        case SQLITE_FULL: return "disk full";
        case SQLITE_IOERR: return "I/O error";
        case SQLITE_READONLY: return "read-only";
        case SQLITE_CANTOPEN: return "cannot open";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "busy";
        case SQLITE_NOTADB: return "not a database";
        case SQLITE_CORRUPT: return "damaged";
        case -1: return "";
        default: return "refused";
    }
}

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
                lost_.fetch_add(1);
                return;
            }
            // Full: the oldest row goes, so the newest rows (desk 2's level source) are kept.
            while (!rows_.empty() && row_count_ >= options_.capacity) {
                const std::size_t n = rows_.front().writes.size();
                rows_.pop_front();
                row_count_ -= n;
                lost_.fetch_add(n);
            }
            rows_.push_back(Item{{std::move(row)}, false, ++seq_});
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

bool QueuedWriter::pause(std::unique_lock<std::mutex>& lk, double seconds) {
    wake_.wait_for(lk, std::chrono::duration<double>(seconds), [this] { return stop_; });
    return stop_;
}

// The last close's rows go first, ahead of anything this run hands over.
void QueuedWriter::load_pending() {
    if (options_.pending.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(options_.pending, ec)) return;
    try {
        // A whole queue of rows, with room to spare: a larger file is no file of ours.
        constexpr std::uintmax_t MAX_PENDING_BYTES = 512u << 20;
        std::vector<Write> writes = read_pending(common::read_file_text(options_.pending, MAX_PENDING_BYTES));
        if (writes.empty()) {
            std::filesystem::remove(options_.pending, ec);
            return;
        }
        std::lock_guard<std::mutex> g(mu_);
        row_count_ += writes.size();
        rows_.push_front(Item{std::move(writes), true, ++seq_});
    } catch (const std::exception& e) {
        // Left where it is, for a person to look at; the ledger goes on without it.
        std::lock_guard<std::mutex> g(mu_);
        error_ = options_.pending.string() + ": " + e.what();
    }
}

// Called with the lock held at the end of the thread: every row not written goes to the pending
// file (replacing the one read at start, whose rows are among them when they were not written).
void QueuedWriter::keep_pending(std::unique_lock<std::mutex>& lk) {
    std::vector<Write> left;
    left.reserve(row_count_);
    for (Item& it : rows_)
        for (Write& w : it.writes) left.push_back(std::move(w));
    const std::size_t n = row_count_;
    rows_.clear();
    row_count_ = 0;
    if (left.empty()) return;
    if (options_.pending.empty()) {
        lost_.fetch_add(n);
        report_.said = options_.label + ": " + std::to_string(n) + " rows not written at close are lost; " +
                       std::to_string(lost_.load()) + " lost in all";
        return;
    }
    lk.unlock();
    std::string failure;
    try {
        common::atomic_write(options_.pending, pending_text(left));
    } catch (const std::exception& e) {
        failure = options_.pending.string() + ": " + e.what();
    } catch (...) {
        failure = options_.pending.string() + ": unknown failure";
    }
    lk.lock();
    if (failure.empty()) {
        report_.kept = n;
        report_.said = options_.label + ": " + std::to_string(n) + " rows not written at close are kept in " +
                       options_.pending.string() + " and written first at the next start";
    } else {
        report_.failure = failure;
        lost_.fetch_add(n);
        report_.said = options_.label + ": " + std::to_string(n) + " rows not written at close are lost (" + failure +
                       "); " + std::to_string(lost_.load()) + " lost in all";
    }
}

void QueuedWriter::run() {
    load_pending();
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
            std::string failure, why;
            try {
                store = open_();
                if (!store) failure = "no database";
            } catch (const std::exception& e) {
                failure = e.what();
                why = failure_reason(e);
            } catch (...) {
                failure = "unknown failure";
            }
            lk.lock();
            if (!store) {
                available_.store(false);
                error_ = failure;
                // A full disk or a failing device stops the open as it stops a write: the rows
                // wait for it. A file that cannot be opened at all is no ledger now.
                const bool waits = why == "disk full" || why == "I/O error" || why == "read-only" || why == "busy";
                const Trouble t = waits ? (why == "busy" ? Trouble::busy : Trouble::stalled) : Trouble::unavailable;
                if (why.empty() || why == "refused") why = "not a ledger";
                if (!told_unavailable || trouble_ != t || trouble_reason_ != why) {
                    trouble_reason_ = why;
                    say(lk, t, failure);
                }
                told_unavailable = true;
                // At close, nothing can be written without the database.
                if (stop_ || pause(lk, waits ? options_.busy_retry_s : options_.reopen_s)) break;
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
        // A copy: a full queue may drop the front while it is written.
        const Item item = rows_.front();
        writing_ = true;
        lk.unlock();
        bool done = true, retry = false, reopen = false, hold = false;
        std::string failure, why;
        try {
            if (item.replayed)
                apply_once(store->conn, item.writes);
            else
                apply(store->conn, item.writes.front());
            broken_in_a_row = 0;
            if (item.replayed) {
                std::error_code ec;
                std::filesystem::remove(options_.pending, ec);
            }
        } catch (const std::exception& e) {
            failure = store->path.string() + ": " + e.what();
            why = failure_reason(e);
            if (held_elsewhere(e)) {
                // Another connection holds the file: the row waits, it is not lost.
                done = false;
                retry = true;
            } else if (passing(e)) {
                // A full disk or a failing device: the row waits too, and a fresh connection tries
                // again (one opened read-only stays so).
                done = false;
                retry = true;
                hold = true;
                reopen = code_of(e) != SQLITE_FULL;
            } else if (broken(e) || ++broken_in_a_row >= 3) {
                reopen = true;
            }
        }
        lk.lock();
        writing_ = false;
        if (!failure.empty()) error_ = failure;
        if (done) {
            // A row that was written, or refused for good (counted), leaves the queue, unless a
            // full queue dropped it meanwhile.
            if (!rows_.empty() && rows_.front().seq == item.seq) {
                row_count_ -= rows_.front().writes.size();
                rows_.pop_front();
            }
            if (!failure.empty()) {
                lost_.fetch_add(item.writes.size());
                if (item.replayed) {
                    std::error_code ec;
                    std::filesystem::remove(options_.pending, ec);
                }
                const std::string r = why.empty() ? "refused" : why;
                if (trouble_ != Trouble::refused || trouble_reason_ != r) {
                    trouble_reason_ = r;
                    say(lk, Trouble::refused, failure);
                }
                told_unavailable = true;
                available_.store(false);
            }
        }
        if (reopen && !retry) {
            broken_in_a_row = 0;
            available_.store(false);
            lk.unlock();
            store.reset();
            lk.lock();
            continue;
        }
        if (retry) {
            const Trouble t = hold ? Trouble::stalled : Trouble::busy;
            if (available_.exchange(false) || trouble_ != t || trouble_reason_ != why) {
                trouble_reason_ = why;
                say(lk, t, failure);
                told_unavailable = true;
            }
            if (reopen) {
                lk.unlock();
                store.reset();
                lk.lock();
            }
            // At close a refusing database gets no more waits: the rows left go to the pending file.
            if (stop_ || pause(lk, options_.busy_retry_s)) break;
            continue;
        }
        if (failure.empty() && !available_.exchange(true) && told_unavailable) {
            told_unavailable = false;
            say(lk, Trouble::none, {});
        }
        if (rows_.empty()) idle_.notify_all();
    }
    closed_ = true;
    writing_ = false;
    keep_pending(lk);
    idle_.notify_all();
    lk.unlock();
    store.reset();
}

}  // namespace tarsel_sqlite
