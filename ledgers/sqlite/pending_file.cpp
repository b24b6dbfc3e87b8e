// The pending file: the rows a close could not write, kept beside the ledger for the next start.
// Read through the capped reader, set aside when it cannot be used, and never written over rows it
// still holds.
#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"
#include "common/file_open.h"
#include "ledgers/sqlite/queued_writer.h"

namespace tarsel_sqlite {

namespace {

// The pending file names tables and columns that go into statement text: plain identifiers only, a
// letter or "_" first (a name of digits alone would be read as a number).
bool identifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(s[0])) return false;
    for (const char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

common::JsonValue json_of(const Value& v, common::JsonAllocator& a) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return common::JsonValue(static_cast<int64_t>(*i));
    if (const auto* d = std::get_if<double>(&v)) return common::JsonValue(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return common::json_string(*s, a);
    return common::JsonValue(rapidjson::kNullType);
}

// One write as the file holds it, the item of its "writes" list, appended to text. Its rows go in one
// at a time, so a dense write costs memory of the order of its text, not a document of it.
void write_text(const Write& w, std::string& text) {
    common::JsonAllocator a;
    common::JsonValue head(rapidjson::kObjectType);
    head.AddMember("table", common::json_string(w.table, a), a);
    common::JsonValue cols(rapidjson::kArrayType);
    for (const auto& c : w.columns) cols.PushBack(common::json_string(c, a), a);
    head.AddMember("columns", cols, a);
    text += common::to_json(head);
    text.pop_back();  // the object goes on with its rows
    text += ", \"rows\": [";
    std::size_t n = 0;
    for (const Params& r : w.rows) {
        if (n > 0) text += ", ";
        common::JsonValue row(rapidjson::kArrayType);
        for (const Value& v : r) row.PushBack(json_of(v, a), a);
        text += common::to_json(row);
        if (++n % 4096 == 0) a.Clear();
    }
    text += ']';
    if (!w.replace_col.empty()) {
        common::JsonValue tail(rapidjson::kObjectType);
        tail.AddMember("replace_col", common::json_string(w.replace_col, a), a);
        tail.AddMember("replace_val", json_of(w.replace_val, a), a);
        text += ", ";
        text += common::to_json(tail).substr(1);
    } else {
        text += '}';
    }
}

// The pending file's writes as its text's events go by, no document of it built: only the newest
// writes within the bounds are held, so the read costs memory of the order of the bounds however
// densely the file packs its rows. Everything is checked, the writes left out included.
class PendingReader final : public common::JsonEvents {
public:
    PendingReader(std::size_t max_writes, std::uintmax_t max_bytes) : max_writes_(max_writes), max_bytes_(max_bytes) {}

    PendingRead take() {
        if (!seen_writes_) throw std::runtime_error("no writes list");
        PendingRead out;
        out.writes.reserve(kept_.size());
        for (Write& w : kept_) out.writes.push_back(std::move(w));
        out.dropped = dropped_;
        out.dropped_rows = dropped_rows_;
        return out;
    }

    bool null() override { return scalar(Value()); }
    bool boolean(bool) override { return scalar(Value(), false); }
    bool integer(std::int64_t i) override { return scalar(Value(i)); }
    bool number(double d) override { return scalar(Value(d)); }
    bool string(std::string_view s) override { return scalar(Value(std::string(s))); }

    bool key(std::string_view k) override {
        if (skip_ > 0) return true;
        key_ = k;
        return true;
    }

    bool start_object() override {
        if (skip_ > 0 || skip_next()) return ++skip_, true;
        switch (at_) {
            case At::top: at_ = At::root; return true;
            case At::writes: begin_write(); return true;
            case At::row: throw std::runtime_error("a value that is no number, text or null");
            case At::rows: throw std::runtime_error("a row of the wrong width");
            case At::columns: throw std::runtime_error("a column name that is no plain name");
            case At::root:
            case At::write: break;
        }
        return value_of_key(Kind::container);
    }
    bool start_array() override {
        if (skip_ > 0 || skip_next()) return ++skip_, true;
        switch (at_) {
            case At::top: throw std::runtime_error("not an object");
            case At::writes: throw std::runtime_error("a write that is not an object");
            case At::rows: begin_row(); return true;
            case At::row: throw std::runtime_error("a value that is no number, text or null");
            case At::columns: throw std::runtime_error("a column name that is no plain name");
            case At::root:
            case At::write: break;
        }
        return value_of_key(Kind::array);
    }
    bool end_object() override {
        if (skip_ > 0) return --skip_, true;
        if (at_ == At::write) {
            end_write();
            at_ = At::writes;
        } else {
            at_ = At::top;
        }
        return true;
    }
    bool end_array() override {
        if (skip_ > 0) return --skip_, true;
        switch (at_) {
            case At::writes: at_ = At::root; break;
            case At::columns:
            case At::rows: at_ = At::write; break;
            case At::row: end_row(); at_ = At::rows; break;
            default: break;
        }
        return true;
    }

private:
    enum class At { top, root, writes, write, columns, rows, row };
    enum class Kind { scalar, array, container };

    // A member of the root or of a write that the file has no use for is passed over whole.
    bool skip_next() const {
        if (at_ == At::root) return key_ != "writes";
        if (at_ == At::write) return key_ != "table" && key_ != "columns" && key_ != "rows" && key_ != "replace_col" &&
                                     key_ != "replace_val";
        return false;
    }

    // A container as the value of the member key_ of the root or of a write.
    bool value_of_key(Kind kind) {
        if (at_ == At::root) {
            if (kind != Kind::array) throw std::runtime_error("no writes list");
            seen_writes_ = true;
            at_ = At::writes;
            return true;
        }
        if (key_ == "columns" && kind == Kind::array) {
            w_.columns.clear();
            has_columns_ = true;
            at_ = At::columns;
            return true;
        }
        if (key_ == "rows" && kind == Kind::array) {
            w_.rows.clear();
            rows_n_ = 0;
            has_rows_ = true;
            at_ = At::rows;
            return true;
        }
        if (key_ == "replace_val") throw std::runtime_error("a value that is no number, text or null");
        throw std::runtime_error("no " + key_ + (key_ == "columns" || key_ == "rows" ? " list" : " text"));
    }

    // usable false: a value that is no number, text or null.
    bool scalar(Value v, bool usable = true) {
        if (skip_ > 0) return true;
        if (skip_next()) return true;
        switch (at_) {
            case At::top: throw std::runtime_error("not an object");
            case At::root: throw std::runtime_error("no writes list");
            case At::writes: throw std::runtime_error("a write that is not an object");
            case At::columns: {
                auto* s = usable ? std::get_if<std::string>(&v) : nullptr;
                if (s == nullptr || !identifier(*s)) throw std::runtime_error("a column name that is no plain name");
                cost_ += text_cost(*s);
                w_.columns.push_back(std::move(*s));
                return true;
            }
            case At::rows: throw std::runtime_error("a row of the wrong width");
            case At::row:
                if (!usable) throw std::runtime_error("a value that is no number, text or null");
                ++row_width_;
                if (held_) {
                    if (const auto* s = std::get_if<std::string>(&v)) cost_ += text_cost(*s);
                    cost_ += sizeof(Value);
                    w_.rows.back().push_back(std::move(v));
                }
                return true;
            case At::write: break;
        }
        if (key_ == "columns" || key_ == "rows") throw std::runtime_error("no " + key_ + " list");
        if (key_ == "replace_val") {
            if (!usable) throw std::runtime_error("a value that is no number, text or null");
            w_.replace_val = std::move(v);
            has_replace_val_ = true;
            return true;
        }
        const auto* s = usable ? std::get_if<std::string>(&v) : nullptr;
        if (s == nullptr) throw std::runtime_error("no " + key_ + " text");
        if (key_ == "table") {
            w_.table = *s;
            has_table_ = true;
        } else {
            w_.replace_col = *s;
            has_replace_col_ = true;
        }
        cost_ += text_cost(*s);
        return true;
    }

    static std::uintmax_t text_cost(const std::string& s) { return s.size() < 16 ? 0 : s.size() + 1; }

    void begin_write() {
        w_ = Write{};
        has_table_ = has_columns_ = has_rows_ = has_replace_col_ = has_replace_val_ = false;
        held_ = true;
        rows_n_ = 0;
        cost_ = sizeof(Write) + 64;
        at_ = At::write;
    }

    void begin_row() {
        at_ = At::row;
        row_width_ = 0;
        ++rows_n_;
        if (!held_) return;
        cost_ += sizeof(Params) + 32;
        w_.rows.emplace_back();
        if (has_columns_) w_.rows.back().reserve(w_.columns.size());
    }

    void end_row() {
        if (rows_n_ == 1) first_width_ = row_width_;
        else if (row_width_ != first_width_) throw std::runtime_error("a row of the wrong width");
        // A write that alone outweighs the bound is no write of ours: its rows are not held.
        if (held_ && cost_ > max_bytes_) {
            held_ = false;
            std::vector<Params>().swap(w_.rows);
        }
    }

    void end_write() {
        if (!has_table_) throw std::runtime_error("no table text");
        if (!identifier(w_.table)) throw std::runtime_error("a table name that is no plain name");
        if (!has_columns_) throw std::runtime_error("no columns list");
        if (w_.columns.empty()) throw std::runtime_error("a write without columns");
        if (!has_rows_) throw std::runtime_error("no rows list");
        if (rows_n_ > 0 && first_width_ != w_.columns.size()) throw std::runtime_error("a row of the wrong width");
        if (has_replace_col_) {
            if (!identifier(w_.replace_col)) throw std::runtime_error("a column name that is no plain name");
            if (!has_replace_val_) throw std::runtime_error("no replace_val");
        } else {
            w_.replace_val = Value();
        }
        cost_ += w_.columns.size() * sizeof(std::string);
        if (!held_ || cost_ > max_bytes_ || max_writes_ == 0) {
            ++dropped_;
            dropped_rows_ += rows_n_;
            return;
        }
        w_.rows.shrink_to_fit();
        kept_.push_back(std::move(w_));
        costs_.push_back(cost_);
        held_bytes_ += cost_;
        // The oldest go first, as at a close.
        while (kept_.size() > max_writes_ || held_bytes_ > max_bytes_) {
            held_bytes_ -= costs_.front();
            costs_.pop_front();
            dropped_rows_ += kept_.front().rows.size();
            kept_.pop_front();
            ++dropped_;
        }
    }

    const std::size_t max_writes_;
    const std::uintmax_t max_bytes_;
    At at_ = At::top;
    std::size_t skip_ = 0;  // depth within a member passed over
    std::string key_;
    bool seen_writes_ = false;

    Write w_;  // the write being read
    bool has_table_ = false, has_columns_ = false, has_rows_ = false, has_replace_col_ = false, has_replace_val_ = false;
    bool held_ = true;  // its rows are kept
    std::size_t rows_n_ = 0, row_width_ = 0, first_width_ = 0;
    std::uintmax_t cost_ = 0;

    std::deque<Write> kept_;
    std::deque<std::uintmax_t> costs_;
    std::uintmax_t held_bytes_ = 0;
    std::size_t dropped_ = 0, dropped_rows_ = 0;
};

constexpr std::string_view HEAD = "{\"writes\": [";
constexpr std::string_view TAIL = "]}\n";
constexpr std::string_view SEP = ", ";

// Each write's text size, one text at a time in memory.
std::vector<std::uintmax_t> text_sizes(std::span<const Write> writes) {
    std::vector<std::uintmax_t> sizes;
    sizes.reserve(writes.size());
    std::string one;
    for (const Write& w : writes) {
        one.clear();
        write_text(w, one);
        sizes.push_back(one.size());
    }
    return sizes;
}

// The file's text of the writes, of size bytes in all.
std::string text_of(std::span<const Write> writes, std::uintmax_t size) {
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    text += HEAD;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i > 0) text += SEP;
        write_text(writes[i], text);
    }
    text += TAIL;
    return text;
}

std::uintmax_t total_of(std::span<const std::uintmax_t> sizes) {
    std::uintmax_t total = HEAD.size() + TAIL.size();
    for (std::size_t i = 0; i < sizes.size(); ++i) total += sizes[i] + (i > 0 ? SEP.size() : 0);
    return total;
}

// The file's text, its oldest writes left out until it fits in cap bytes; dropped counts their rows.
// Each write's size is taken first, so the text is built once, at its size.
std::string text_within(std::vector<Write>& writes, std::uintmax_t cap, std::size_t& dropped) {
    const std::vector<std::uintmax_t> sizes = text_sizes(writes);
    std::uintmax_t total = total_of(sizes);
    std::size_t first = 0;
    while (first < sizes.size() && total > cap) {
        total -= sizes[first] + (first + 1 < sizes.size() ? SEP.size() : 0);
        ++first;
    }
    dropped += rows_in(std::span<const Write>(writes).first(first));
    writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(first));
    return text_of(writes, total);
}

// The memory a pending file's writes may take when read: about what a full queue of a writer's
// own rows takes (their columns and values as held weigh a few times their text).
constexpr std::uintmax_t held_cap(std::uintmax_t file_cap) { return 2 * file_cap; }

// The writes of the pending file at path within the bound; nullopt when there is none, or when it
// cannot be used: then it is set aside under a name of its own (never over an older one) and told
// once.
std::optional<PendingRead> read_kept(const std::filesystem::path& path, std::size_t max_writes, std::uintmax_t cap,
                                     const std::string& label, const std::function<void(const std::string&)>& tell,
                                     std::string* error) {
    std::string why;
    try {
        return read_pending(common::read_file_text(path, cap), max_writes, held_cap(cap));
    } catch (const common::FileMissing&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (error) *error = path.string() + ": " + why;
    common::keep_unreadable_aside(path, why, [&](const std::string& line) {
        if (tell) tell(label + ": " + line + " \xE2\x80\x94 its rows are not written");
    });
    return std::nullopt;
}

}  // namespace

std::string pending_text(const std::vector<Write>& writes) {
    return text_of(writes, total_of(text_sizes(writes)));
}

PendingRead read_pending(std::string_view text, std::size_t max_writes, std::uintmax_t max_bytes) {
    PendingReader reader(max_writes, max_bytes);
    common::parse_json_events(text, reader);
    return reader.take();
}

std::vector<Write> read_pending(std::string_view text) {
    return read_pending(text, SIZE_MAX, UINTMAX_MAX).writes;
}

std::string oldest_stamp(const std::vector<Write>& writes) {
    std::string oldest;
    for (const Write& w : writes) {
        const auto col = std::find(w.columns.begin(), w.columns.end(), "ts");
        if (col == w.columns.end()) continue;
        const auto at = static_cast<std::size_t>(col - w.columns.begin());
        for (const Params& r : w.rows)
            if (const auto* s = std::get_if<std::string>(&r[at]); s && !s->empty() && (oldest.empty() || *s < oldest))
                oldest = *s;
    }
    return oldest;
}

// The last close's rows go first, ahead of anything this run hands over; the oldest beyond the
// bound go at once, counted as at a close.
void QueuedWriter::load_pending() {
    if (options_.pending.empty()) return;
    std::string error;
    std::optional<PendingRead> read = read_kept(options_.pending, options_.capacity,
                                                pending_cap(options_.capacity, options_.pending_row_bytes),
                                                options_.label, options_.tell, &error);
    if (read && read->dropped > 0) {
        lost_.fetch_add(read->dropped_rows);
        tell(options_.label + ": the " + std::to_string(read->dropped_rows) + " oldest pending rows went to keep the bound, " +
             std::to_string(lost_.load()) + " lost in all");
    }
    std::lock_guard<std::mutex> g(mu_);
    if (!error.empty()) error_ = error;
    if (!read) return;
    if (read->writes.empty()) {
        std::error_code ec;
        std::filesystem::remove(options_.pending, ec);
        return;
    }
    row_count_ += read->writes.size();
    rows_.push_front(Item{std::make_shared<std::vector<Write>>(std::move(read->writes)), 0, true, ++seq_});
    pending_taken_ = true;
}

std::vector<Write> QueuedWriter::with_earlier(std::vector<Write> left, std::size_t& dropped) {
    std::vector<Write> all;
    if (!pending_taken_) {
        // A file this run did not take in (written after the start, or its removal refused): its
        // rows stay, ahead of the close's. One that cannot be read is set aside first.
        const std::size_t room = left.size() < options_.capacity ? options_.capacity - left.size() : 0;
        if (auto earlier = read_kept(options_.pending, room, pending_cap(options_.capacity, options_.pending_row_bytes),
                                     options_.label, options_.tell, nullptr)) {
            all = std::move(earlier->writes);
            dropped += earlier->dropped_rows;
        }
    }
    all.reserve(all.size() + left.size());
    all.insert(all.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
    if (all.size() > options_.capacity) {
        const std::size_t over = all.size() - options_.capacity;
        dropped += rows_in(std::span<const Write>(all).first(over));
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(over));
    }
    return all;
}

// Called with the lock held at the end of the thread: every row not written goes to the pending
// file, after the rows it still holds; the oldest go first when the bound is reached (counted).
void QueuedWriter::keep_pending(std::unique_lock<std::mutex>& lk) {
    std::vector<Write> left;
    left.reserve(row_count_);
    std::size_t earlier = 0;  // rows an earlier close kept, taken in at the start
    // The thread's own copies of items are gone by now: the queue alone holds these writes.
    std::size_t n = 0;  // their rows
    // Writes kept aside this run (their tables' ids used up) first: they are the oldest.
    for (Write& w : aside_) {
        n += w.rows.size();
        left.push_back(std::move(w));
    }
    aside_.clear();
    for (Item& it : rows_) {
        const std::size_t rows = rows_in(it.live());
        n += rows;
        if (it.replayed) earlier += rows;
        for (auto w = it.writes->begin() + static_cast<std::ptrdiff_t>(it.first); w != it.writes->end(); ++w)
            left.push_back(std::move(*w));
    }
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
    std::size_t dropped = 0;
    std::vector<Write> all;
    try {
        all = with_earlier(std::move(left), dropped);
        common::atomic_write(options_.pending, text_within(all, pending_cap(options_.capacity, options_.pending_row_bytes), dropped));
    } catch (const std::exception& e) {
        failure = options_.pending.string() + ": " + e.what();
    } catch (...) {
        failure = options_.pending.string() + ": unknown failure";
    }
    lk.lock();
    if (!failure.empty()) {
        // The file as it was still holds the rows an earlier close kept.
        report_.failure = failure;
        lost_.fetch_add(n - earlier);
        report_.said = options_.label + ": " + std::to_string(n - earlier) + " rows not written at close are lost (" + failure +
                       "); " + std::to_string(lost_.load()) + " lost in all";
        return;
    }
    lost_.fetch_add(dropped);
    const std::size_t pending = rows_in(all);
    report_.kept = std::min(n - earlier, pending);
    report_.pending = pending;
    report_.since = oldest_stamp(all);
    report_.said = options_.label + ": " + std::to_string(n - earlier) + " rows not written at close are kept in " +
                   options_.pending.string() + "; " + std::to_string(pending) + " rows pending in all" +
                   (report_.since.empty() ? std::string() : ", the oldest from " + report_.since);
    if (dropped > 0)
        report_.said += "; the " + std::to_string(dropped) + " oldest went to keep the bound, " +
                        std::to_string(lost_.load()) + " lost in all";
}

}  // namespace tarsel_sqlite
