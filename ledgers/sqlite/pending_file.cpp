// The pending file: the rows a close could not write, kept beside the ledger for the next start.
// Read through the capped reader, set aside when it cannot be used, and never written over rows it
// still holds.
#include "common/json.h"

#include <algorithm>
#include <system_error>

#include "common/atomic_file.h"
#include "common/file_open.h"
#include "ledgers/sqlite/queued_writer.h"

namespace tarsel_sqlite {

namespace {

// The pending file names tables and columns that go into statement text: plain identifiers only.
bool identifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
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

// One write as the file holds it, the item of its "writes" list.
std::string write_text(const Write& w) {
    common::JsonDocument d;
    auto& a = d.GetAllocator();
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
    return common::to_json(o);
}

constexpr std::string_view HEAD = "{\"writes\": [";
constexpr std::string_view TAIL = "]}\n";
constexpr std::string_view SEP = ", ";

// The file's text, its oldest writes left out until it fits in cap bytes; dropped counts them.
std::string text_within(std::vector<Write>& writes, std::uintmax_t cap, std::size_t& dropped) {
    std::vector<std::string> parts;
    parts.reserve(writes.size());
    std::uintmax_t total = HEAD.size() + TAIL.size();
    for (const Write& w : writes) {
        parts.push_back(write_text(w));
        total += parts.back().size() + (parts.size() > 1 ? SEP.size() : 0);
    }
    std::size_t first = 0;
    while (first < parts.size() && total > cap) {
        total -= parts[first].size() + (first + 1 < parts.size() ? SEP.size() : 0);
        ++first;
    }
    dropped += first;
    writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(first));
    std::string text;
    text.reserve(static_cast<std::size_t>(total));
    text += HEAD;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i > first) text += SEP;
        text += parts[i];
    }
    text += TAIL;
    return text;
}

// The writes of the pending file at path; nullopt when there is none, or when it cannot be used:
// then it is set aside under a name of its own (never over an older one) and told once.
std::optional<std::vector<Write>> read_kept(const std::filesystem::path& path, std::uintmax_t cap,
                                            const std::string& label,
                                            const std::function<void(const std::string&)>& tell,
                                            std::string* error) {
    std::string why;
    try {
        return read_pending(common::read_file_text(path, cap));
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
    std::vector<Write> all = writes;
    std::size_t dropped = 0;
    return text_within(all, UINTMAX_MAX, dropped);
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

// The last close's rows go first, ahead of anything this run hands over.
void QueuedWriter::load_pending() {
    if (options_.pending.empty()) return;
    std::string error;
    std::optional<std::vector<Write>> writes =
        read_kept(options_.pending, pending_cap(options_.capacity, options_.pending_row_bytes), options_.label, options_.tell, &error);
    std::lock_guard<std::mutex> g(mu_);
    if (!error.empty()) error_ = error;
    if (!writes) return;
    if (writes->empty()) {
        std::error_code ec;
        std::filesystem::remove(options_.pending, ec);
        return;
    }
    row_count_ += writes->size();
    rows_.push_front(Item{std::move(*writes), true, ++seq_});
    pending_taken_ = true;
}

std::vector<Write> QueuedWriter::with_earlier(std::vector<Write> left, std::size_t& dropped) {
    std::vector<Write> all;
    if (!pending_taken_) {
        // A file this run did not take in (written after the start, or its removal refused): its
        // rows stay, ahead of the close's. One that cannot be read is set aside first.
        if (auto earlier = read_kept(options_.pending, pending_cap(options_.capacity, options_.pending_row_bytes), options_.label,
                                     options_.tell, nullptr))
            all = std::move(*earlier);
    }
    all.insert(all.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
    if (all.size() > options_.capacity) {
        const std::size_t over = all.size() - options_.capacity;
        dropped += over;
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
    for (Item& it : rows_) {
        if (it.replayed) earlier += it.writes.size();
        for (Write& w : it.writes) left.push_back(std::move(w));
    }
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
    report_.kept = std::min(n - earlier, all.size());
    report_.pending = all.size();
    report_.since = oldest_stamp(all);
    report_.said = options_.label + ": " + std::to_string(n - earlier) + " rows not written at close are kept in " +
                   options_.pending.string() + "; " + std::to_string(all.size()) + " rows pending in all" +
                   (report_.since.empty() ? std::string() : ", the oldest from " + report_.since);
    if (dropped > 0)
        report_.said += "; the " + std::to_string(dropped) + " oldest went to keep the bound, " +
                        std::to_string(lost_.load()) + " lost in all";
}

}  // namespace tarsel_sqlite
