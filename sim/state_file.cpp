// The state file, its restore, the ledger header check and the simulator log.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "common/atomic_file.h"
#include "common/csv.h"
#include "common/events_log.h"
#include "common/json.h"
#include "sim/internal.h"

namespace tarsel_sim {

namespace {

using common::JsonAllocator;
using common::JsonDocument;
using common::JsonValue;

// Turns the simulator's state into JSON text and back, so that a restart resumes the balance,
// tallies, open position, pending shadow items and evaluation-day fields. _save writes what
// state_text builds; _load reads it back member by member through the to_ helpers, which throw on
// a value of the wrong kind, and a throw ends the restore and sends the file to keep_aside.
// Members that no typed field names travel as Value both ways, so they survive a load and the next
// save. Writer and reader must agree on names, order and null handling, so change them together.
JsonValue to_json_value(const Value& v, JsonAllocator& a) {
    JsonValue out;
    if (const auto* b = std::get_if<bool>(&v)) out.SetBool(*b);
    else if (const auto* i = std::get_if<std::int64_t>(&v)) out.SetInt64(*i);
    else if (const auto* d = std::get_if<double>(&v)) out.SetDouble(*d);
    else if (const auto* s = std::get_if<std::string>(&v)) out = common::json_string(*s, a);
    else if (const auto* r = std::get_if<RawJson>(&v)) {
        JsonDocument doc = common::parse_json(r->text);
        common::copy_json(out, doc, a);
    }
    return out;
}

// The inverse of to_json_value. Objects and arrays are kept as JSON text in RawJson and parsed
// again at the next save.
Value from_json_value(const JsonValue& v) {
    if (v.IsNull()) return std::monostate{};
    if (v.IsBool()) return v.GetBool();
    // A stored 7 comes back as an integer and 7.0 as a double; a whole number too large for int64
    // falls through to the double below.
    if (v.IsInt64() && !v.IsDouble()) return v.GetInt64();
    if (v.IsNumber()) return v.GetDouble();
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    return RawJson{common::to_json(v)};
}

JsonValue num(double d) {
    JsonValue v;
    v.SetDouble(d);
    return v;
}
// None is written as null, which to_opt_double reads back as none.
JsonValue opt_num(const std::optional<double>& d) { return d ? num(*d) : JsonValue(); }
JsonValue opt_str(const std::optional<std::string>& s, JsonAllocator& a) {
    return s ? common::json_string(*s, a) : JsonValue();
}
// A count as a whole JSON number when it is one.
JsonValue count(double d) {
    JsonValue v;
    // Below 9e15 a double still holds whole numbers exactly, so the cast loses nothing: 12.0 is
    // written as 12, while 12.5 stays a double. NaN and infinity fail the first test and never
    // reach the cast.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) v.SetInt64(static_cast<std::int64_t>(d));
    else v.SetDouble(d);
    return v;
}

void add(JsonValue& obj, const char* key, JsonValue v, JsonAllocator& a) {
    // AddMember moves the value out of v, which is why v is taken by value and callers std::move a
    // finished object in. It does not look for an existing key, so each key must be added once.
    obj.AddMember(common::json_string(key, a), v, a);
}

JsonValue position_json(const SimPosition& p, JsonAllocator& a) {
    JsonValue o(rapidjson::kObjectType);
    add(o, "setup", common::json_string(p.setup, a), a);
    add(o, "dir", JsonValue(p.dir), a);
    add(o, "dir_s", common::json_string(p.dir_s, a), a);
    add(o, "entry", num(p.entry), a);
    add(o, "stop", num(p.stop), a);
    add(o, "target", num(p.target), a);
    add(o, "t0", num(p.t0), a);
    add(o, "be", JsonValue(p.be), a);
    // These members are left out when unset, while regime to tags are written as null; position_of
    // turns both forms back into none.
    if (p.mfe) add(o, "mfe", num(*p.mfe), a);
    if (p.mae) add(o, "mae", num(*p.mae), a);
    if (p.contracts) add(o, "contracts", JsonValue(static_cast<int64_t>(*p.contracts)), a);
    add(o, "regime", opt_str(p.regime, a), a);
    add(o, "em_used", opt_num(p.em_used), a);
    add(o, "vrp", opt_num(p.vrp), a);
    add(o, "bias", opt_num(p.bias), a);
    add(o, "bf", opt_num(p.bf), a);
    add(o, "tags", opt_str(p.tags, a), a);
    if (p.pull_tgt) add(o, "pull_tgt", num(*p.pull_tgt), a);
    if (p.pull_hit) add(o, "pull_hit", JsonValue(*p.pull_hit), a);
    // Cannot repeat a key written above for a restored position, since position_of puts only names
    // it does not know into extra.
    for (const auto& [k, v] : p.extra) o.AddMember(common::json_string(k, a), to_json_value(v, a), a);
    return o;
}

// Held to the settings' rules: a stored number is finite (as TL_SIM_BAL must be) and a count
// whole, at least 0 and at most a billion (as TL_SIM_CONTRACTS). No paper account reaches this.
constexpr double MAX_STATE_NUMBER = 1e12;
constexpr double MAX_STATE_COUNT = 1e9;

// A number, or a text that spells one; finite and of a plausible size.
double to_double(const JsonValue& v, const char* what) {
    std::optional<double> d;
    if (v.IsNumber()) d = v.GetDouble();
    else if (v.IsString()) d = common::read_decimal(common::trim(std::string_view(v.GetString(), v.GetStringLength())));
    if (!d) throw std::invalid_argument(std::string(what) + " is not a number");
    if (!std::isfinite(*d) || std::fabs(*d) > MAX_STATE_NUMBER)
        throw std::invalid_argument(std::string(what) + " is not a usable number");
    return *d;
}

// Stricter than to_double: a count spelled as text is refused.
double to_count(const JsonValue& v, const char* what) {
    if (!v.IsNumber()) throw std::invalid_argument(std::string(what) + " is not a count");
    const double d = v.GetDouble();
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    // 12.0 passes, 12.5 and -1 do not.
    if (!(d >= 0.0 && d <= MAX_STATE_COUNT) || d != std::floor(d))
        throw std::invalid_argument(std::string(what) + " is not a count");
    return d;
}
std::optional<double> to_opt_double(const JsonValue& v, const char* what) {
    if (v.IsNull()) return std::nullopt;
    return to_double(v, what);
}
std::int64_t to_int(const JsonValue& v, const char* what) {
    const double d = to_double(v, what);
    if (!std::isfinite(d) || std::fabs(d) > 9e15) throw std::invalid_argument(std::string(what) + " is not a whole number");
    // Cuts toward zero rather than refusing a fraction: 2.9 gives 2 and -2.9 gives -2. to_double
    // has already capped the size at 1e12, so the cast to int64 cannot overflow.
    return static_cast<std::int64_t>(std::trunc(d));
}
bool to_bool(const JsonValue& v, const char* what) {
    if (v.IsBool()) return v.GetBool();
    // Zero is false and any other number true; a text such as "true" throws.
    if (v.IsNumber()) return v.GetDouble() != 0.0;
    throw std::invalid_argument(std::string(what) + " is not a flag");
}
std::string to_text(const JsonValue& v, const char* what) {
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    throw std::invalid_argument(std::string(what) + " is not a text");
}
std::optional<std::string> to_opt_text(const JsonValue& v, const char* what) {
    if (v.IsNull()) return std::nullopt;
    return to_text(v, what);
}

// Tests presence only: a key holding null counts as held, and it is left to the converters to
// refuse it where a value is required.
bool holds_all(const JsonValue& obj, const std::vector<std::string>& keys) {
    for (const auto& k : keys)
        if (common::member(obj, k) == nullptr) return false;
    return true;
}

SimPosition position_of(const JsonValue& o) {
    SimPosition p;
    // SimPosition starts both at 0.0. Without the reset, a stored position that lacks them would
    // resume with a measured excursion of zero instead of none.
    p.mfe.reset();
    p.mae.reset();
    for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
        const std::string k(it->name.GetString(), it->name.GetStringLength());
        const JsonValue& v = it->value;
        if (k == "setup") p.setup = to_text(v, "pos.setup");
        else if (k == "dir") p.dir = static_cast<int>(to_int(v, "pos.dir"));
        else if (k == "dir_s") p.dir_s = to_text(v, "pos.dir_s");
        else if (k == "entry") p.entry = to_double(v, "pos.entry");
        else if (k == "stop") p.stop = to_double(v, "pos.stop");
        else if (k == "target") p.target = to_double(v, "pos.target");
        else if (k == "t0") p.t0 = to_double(v, "pos.t0");
        else if (k == "be") p.be = to_bool(v, "pos.be");
        else if (k == "mfe") p.mfe = to_opt_double(v, "pos.mfe");
        else if (k == "mae") p.mae = to_opt_double(v, "pos.mae");
        else if (k == "contracts") {
            // Null leaves the field unset; to_int would throw on it and end the restore.
            if (!v.IsNull()) p.contracts = to_int(v, "pos.contracts");
        } else if (k == "regime") p.regime = to_opt_text(v, "pos.regime");
        else if (k == "em_used") p.em_used = to_opt_double(v, "pos.em_used");
        else if (k == "vrp") p.vrp = to_opt_double(v, "pos.vrp");
        else if (k == "bias") p.bias = to_opt_double(v, "pos.bias");
        else if (k == "bf") p.bf = to_opt_double(v, "pos.bf");
        else if (k == "tags") p.tags = to_opt_text(v, "pos.tags");
        else if (k == "pull_tgt") p.pull_tgt = to_opt_double(v, "pos.pull_tgt");
        else if (k == "pull_hit") {
            if (!v.IsNull()) p.pull_hit = to_bool(v, "pos.pull_hit");
        } else p.extra.emplace_back(k, from_json_value(v));
    }
    return p;
}

// Takes over all members in file order, known or not, then checks those the grading depends on.
// The caller tests for the required keys first. A throw here ends the whole restore, not just this
// item.
Sv2Item sv2_item_of(const JsonValue& o) {
    Sv2Item item;
    for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it)
        item.cells.emplace_back(std::string(it->name.GetString(), it->name.GetStringLength()),
                                from_json_value(it->value));
    // The grading reads these as numbers; a pending mark is none, a missed one the empty text.
    for (const char* k : {"t", "side", "px", "mfe_5m", "mae_5m"}) (void)item.num(k);
    // A whole number passes too, as a mark may be stored without a fraction. Any text but the
    // empty one throws, since only that stands for a missed mark.
    for (const char* k : {"pts_1m", "pts_5m"}) {
        const Value* v = item.get(k);
        const bool ok = std::holds_alternative<std::monostate>(*v) || std::holds_alternative<double>(*v) ||
                        std::holds_alternative<std::int64_t>(*v) ||
                        (std::holds_alternative<std::string>(*v) && std::get<std::string>(*v).empty());
        if (!ok) throw std::invalid_argument(std::string("shadow item ") + k + " is not a mark");
    }
    return item;
}

}  // namespace

// None and the empty text both come out empty, so a CSV cell does not tell a pending mark from a
// missed one; in the state file they differ as null and "".
std::string value_text(const Value& v) {
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return common::shortest_repr(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* r = std::get_if<RawJson>(&v)) return r->text;
    return {};
}

// Writes only what a restart needs to resume. The armed walls, the sweep cool-downs and the depth
// history are not included, so a new process starts those afresh. All values are allocated from
// doc and must not outlive it.
std::string Simulator::state_text() const {
    JsonDocument doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    add(doc, "bal", num(S_.bal), a);
    // No open position is written as null, which _load passes over because it is not an object.
    add(doc, "pos", S_.pos ? position_json(*S_.pos, a) : JsonValue(), a);
    JsonValue stats(rapidjson::kObjectType);
    for (const auto& [k, t] : S_.stats) {
        JsonValue row(rapidjson::kArrayType);
        // The order trades, wins, net is the format: _load reads them by index, so a row like [12,
        // 7, 340.5] must keep its places.
        row.PushBack(count(t.trades), a).PushBack(count(t.wins), a).PushBack(num(t.net), a);
        stats.AddMember(common::json_string(k, a), row, a);
    }
    add(doc, "stats", std::move(stats), a);
    add(doc, "cool_until", num(S_.cool_until), a);
    // An unset mag_cool is written as 0, because _load would throw on null here; after a restart
    // it is therefore 0.0 and no longer none.
    add(doc, "mag_cool", S_.mag_cool ? num(*S_.mag_cool) : JsonValue(0), a);
    JsonValue pend(rapidjson::kArrayType);
    for (const auto& item : S_.sv2.pend) {
        JsonValue o(rapidjson::kObjectType);
        for (const auto& [k, v] : item.cells) o.AddMember(common::json_string(k, a), to_json_value(v, a), a);
        pend.PushBack(o, a);
    }
    add(doc, "sv2_pend", std::move(pend), a);
    JsonValue ev(rapidjson::kObjectType);
    add(ev, "day", opt_str(S_.day, a), a);
    add(ev, "day_pnl", num(S_.day_pnl), a);
    JsonValue hist(rapidjson::kObjectType);
    for (const auto& [d, v] : S_.day_hist) hist.AddMember(common::json_string(d, a), num(v), a);
    add(ev, "day_hist", std::move(hist), a);
    add(ev, "peak_eod", num(S_.peak_eod), a);
    add(ev, "halted", JsonValue(S_.halted), a);
    add(ev, "locked", JsonValue(S_.locked), a);
    add(ev, "blown_t", num(S_.blown_t), a);
    add(doc, "eval", std::move(ev), a);
    return common::to_json(doc);
}

void Simulator::_save() {
    try {
        // The whole text is built before the write begins, so a throw in state_text leaves the
        // disk untouched.
        common::atomic_write(paths_.STATE_JSON, state_text());
    } catch (...) {
        // A failed save leaves the previous file whole; the next save starts over.
    }
}

void Simulator::keep_aside(const std::string& why) {
    // The next save replaces the file: the unreadable one is kept for a look, never lost.
    try {
        const auto moved = common::move_aside(paths_.STATE_JSON, ".unreadable");
        _log("KEPT unreadable state file as " + moved.filename().string() + ": " +
             common::truncate_code_points(why, 200));
    } catch (const std::exception& e) {
        _log("UNREADABLE state file (" + common::truncate_code_points(why, 200) + "), not moved: " + e.what());
    }
}

// The result is discarded, so callers do not learn whether the line was written.
void Simulator::_log(std::string_view msg) { (void)common::append_event(paths_.LOG_FILE, msg, clock_); }

void Simulator::_load() {
    // Set before anything can throw, so the flag holds even when the restore ends early.
    S_.loaded = true;
    std::string unusable;  // why the file could not be restored whole
    try {
        std::error_code ec;
        // A missing file is no failure: unusable stays empty, nothing is moved aside and the
        // fields keep the values they had. An error from the check itself is treated the same way.
        if (std::filesystem::exists(paths_.STATE_JSON, ec)) {
            const JsonDocument d = common::read_json_file(paths_.STATE_JSON, SIM_STATE_CAP);
            if (!d.IsObject()) unusable = "not an object";
            if (d.IsObject()) {
                const JsonValue* v = common::member(d, "bal");
                // Only an absent balance falls back to the starting one. A present but unusable
                // one throws before anything is adopted, so the tallies and the position are not
                // restored either.
                S_.bal = v ? to_double(*v, "bal") : settings_.START_BAL;

                if ((v = common::member(d, "stats"))) {
                    if (!v->IsObject()) throw std::invalid_argument("stats is not an object");
                    // Filled apart and moved in once every entry has passed, so a bad entry cannot
                    // leave half the tallies in S_.
                    SimStats st;
                    for (auto it = v->MemberBegin(); it != v->MemberEnd(); ++it) {
                        const JsonValue& e = it->value;
                        // The size must be tested before e[0] to e[2] are touched, since RapidJSON
                        // requires an index within the array. A net spelled as text is refused
                        // here, although to_double would take it.
                        if (!e.IsArray() || e.Size() != 3 || !e[0].IsNumber() || !e[1].IsNumber() || !e[2].IsNumber())
                            throw std::invalid_argument("a stats entry is not three numbers");
                        const double trades = to_count(e[0], "a stats entry's trades");
                        const double wins = to_count(e[1], "a stats entry's wins");
                        if (wins > trades) throw std::invalid_argument("a stats entry has more wins than trades");
                        st[std::string(it->name.GetString(), it->name.GetStringLength())] =
                            SetupTally{trades, wins, to_double(e[2], "a stats entry's net")};
                    }
                    S_.stats = std::move(st);
                } else {
                    S_.stats.clear();
                }

                v = common::member(d, "cool_until");
                S_.cool_until = v ? to_double(*v, "cool_until") : 0.0;
                v = common::member(d, "mag_cool");
                S_.mag_cool = v ? to_double(*v, "mag_cool") : 0.0;

                std::vector<Sv2Item> pend;
                if ((v = common::member(d, "sv2_pend"))) {
                    if (!v->IsArray()) throw std::invalid_argument("sv2_pend is not a list");
                    // An item that lacks a required key is skipped silently, while one that has
                    // the keys but a wrong kind of value throws in sv2_item_of.
                    for (const auto& e : v->GetArray())
                        if (e.IsObject() && holds_all(e, _sv2k())) pend.push_back(sv2_item_of(e));
                }
                S_.sv2.pend = std::move(pend);

                v = common::member(d, "eval");
                // Without this group the day fields stay as they are. Within it each member is
                // adopted as it is read, so a bad "halted" still leaves the day and its profit
                // restored.
                if (v && !v->IsNull()) {
                    if (!v->IsObject()) throw std::invalid_argument("eval is not an object");
                    const JsonValue& ev = *v;
                    if (const JsonValue* m = common::member(ev, "day")) S_.day = to_opt_text(*m, "eval.day");
                    if (const JsonValue* m = common::member(ev, "day_pnl")) S_.day_pnl = to_double(*m, "eval.day_pnl");
                    if (const JsonValue* m = common::member(ev, "day_hist")) {
                        if (!m->IsObject()) throw std::invalid_argument("eval.day_hist is not an object");
                        std::map<std::string, double> h;
                        for (auto it = m->MemberBegin(); it != m->MemberEnd(); ++it)
                            h[std::string(it->name.GetString(), it->name.GetStringLength())] =
                                to_double(it->value, "eval.day_hist");
                        S_.day_hist = std::move(h);
                    }
                    if (const JsonValue* m = common::member(ev, "peak_eod")) S_.peak_eod = to_double(*m, "eval.peak_eod");
                    if (const JsonValue* m = common::member(ev, "halted")) S_.halted = to_bool(*m, "eval.halted");
                    if (const JsonValue* m = common::member(ev, "locked")) S_.locked = to_bool(*m, "eval.locked");
                    if (const JsonValue* m = common::member(ev, "blown_t")) S_.blown_t = to_double(*m, "eval.blown_t");
                }

                // Read last, so an unusable position costs only itself: the balance, tallies and
                // day fields are already in place.
                v = common::member(d, "pos");
                if (v && v->IsObject() && v->MemberCount() > 0) {
                    if (holds_all(*v, POS_KEYS())) {
                        // Built apart from S_.pos, so a throw midway leaves no half-filled
                        // position open.
                        SimPosition p = position_of(*v);
                        S_.pos = std::move(p);
                        _log("RESUMED open " + S_.pos->setup + " " + S_.pos->dir_s + " @ " + num_text(S_.pos->entry));
                    } else {
                        // Leaves unusable empty, so the file is not moved aside; the start of the
                        // dropped position survives in the log line only.
                        _log("DROPPED malformed resumed position: " + common::truncate_code_points(common::to_json(*v), 200));
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        // The first unusable member ends the restore; what was adopted before it stays.
        unusable = e.what();
    } catch (...) {
        unusable = "unreadable";
    }
    if (!unusable.empty()) keep_aside(unusable);
    // Has its own guard and runs whether or not the restore worked; a failure here does not reach
    // the caller.
    try {
        const auto r = common::ensure_csv_header(paths_.TRADES_CSV, COLUMNS());
        if (r.outcome == common::HeaderCheck::Rotated) _log("rotated trades CSV (schema changed)");
    } catch (...) {
    }
}

}  // namespace tarsel_sim
