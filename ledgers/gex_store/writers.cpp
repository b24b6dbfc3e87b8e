// One writer per table; each names its columns, so files whose columns sit in another
// physical order (added later, at the end) are written correctly.
#include <span>

#include "ledgers/gex_store/gex_store.h"

namespace gex_store {

namespace {

using tarsel_sqlite::Params;

using tarsel_sqlite::insert_sql;

// A missing key gives an empty Value, which is bound as NULL, so an incomplete record still makes
// a row.
Value lookup(const Record& r, std::string_view key) {
    const auto it = r.find(key);
    return it == r.end() ? Value() : it->second;
}

template <class T>
Value opt(const std::optional<T>& v) {
    return v ? Value(*v) : Value();
}

Value flag(bool b) { return Value(std::int64_t{b ? 1 : 0}); }

// The three columns after TRADE_COLS must keep the order in which log_trade pushes their values.
// Both are REAL or TEXT columns to SQLite, so a swap would store without an error. The text is
// built once, on the first call.
const std::string& trade_insert() {
    static const std::string sql = [] {
        std::vector<std::string_view> cols(TRADE_COLS.begin(), TRADE_COLS.end());
        cols.insert(cols.end(), {"p_win", "trend", "logged_at"});
        return insert_sql("trades", cols);
    }();
    return sql;
}

}  // namespace

namespace {

// The values in row must match columns in number and order; nothing here checks it.
tarsel_sqlite::Write write_of(std::string table, std::vector<std::string> columns, Params row) {
    tarsel_sqlite::Write w;
    w.table = std::move(table);
    w.columns = std::move(columns);
    w.rows.push_back(std::move(row));
    return w;
}

}  // namespace

tarsel_sqlite::Write gex_row(const std::string& ts, double price, const LevelsRow& lv) {
    return write_of("gex_log", {"ts", "price", "regime", "total_gex", "call_wall", "put_wall", "flip", "hvl"},
                    {Value(ts), Value(price), opt(lv.regime), opt(lv.total), opt(lv.call_wall), opt(lv.put_wall),
                     opt(lv.flip), opt(lv.hvl)});
}

// Walks STATE_COLS for the values and names the same list as the columns, so the two stay aligned.
// Record keys outside STATE_COLS are dropped, and columns the record lacks are stored as NULL.
tarsel_sqlite::Write state_row(const Record& d, const std::string& ts_if_missing) {
    Params params;
    params.reserve(STATE_COLS.size());
    for (const auto col : STATE_COLS) {
        // A frame without ts gets the write time; a ts key holding no value stays NULL.
        if (col == "ts" && d.find(col) == d.end()) {
            params.emplace_back(ts_if_missing);
        } else {
            params.push_back(lookup(d, col));
        }
    }
    return write_of("state_minutes", std::vector<std::string>(STATE_COLS.begin(), STATE_COLS.end()),
                    std::move(params));
}

tarsel_sqlite::Write bar_row(const std::string& ts, double o, double h, double l, double c) {
    return write_of("bars_1m", {"ts", "o", "h", "l", "c"}, {Value(ts), Value(o), Value(h), Value(l), Value(c)});
}

// Unlike log_gex, the write_ methods let a failure reach the caller, so code that must know
// whether the row was written uses these.
void GexStore::write_gex(const std::string& ts, double price, const LevelsRow& lv) {
    tarsel_sqlite::apply(conn, gex_row(ts, price, lv));
}

void GexStore::write_state(const Record& d, const std::string& ts_if_missing) {
    tarsel_sqlite::apply(conn, state_row(d, ts_if_missing));
}

void GexStore::write_bar(const std::string& ts, double o, double h, double l, double c) {
    tarsel_sqlite::apply(conn, bar_row(ts, o, h, l, c));
}

// A failed write loses the row without a trace here: the caller is neither told nor interrupted.
void GexStore::log_gex(double price, const LevelsRow& lv) noexcept {
    try {
        write_gex(now(), price, lv);
    } catch (...) {
    }
}

void GexStore::log_state(const Record& d) noexcept {
    try {
        write_state(d, now());
    } catch (...) {
    }
}

void GexStore::log_bar(const std::string& ts, double o, double h, double l, double c) noexcept {
    try {
        write_bar(ts, o, h, l, c);
    } catch (...) {
    }
}

// Takes p_win from its argument, not from the record. The trend value is looked up apart because
// the INSERT names it after TRADE_COLS. One value too many or too few makes the binding throw, and
// _exec then drops the row.
void GexStore::log_trade(const Record& t, std::optional<double> p_win) noexcept {
    try {
        Params params;
        for (const auto col : TRADE_COLS) params.push_back(lookup(t, col));
        params.push_back(opt(p_win));
        params.push_back(lookup(t, "trend"));
        params.emplace_back(now());
        // _exec is itself noexcept and discards database errors; the catch below covers what fails
        // while the values are put together.
        _exec(trade_insert(), params);
    } catch (...) {
    }
}

void GexStore::log_signal(const Value& setup, const Value& direction, const Value& price, const Value& ext_vwap,
                          const Value& regime, const Value& p_win, const Value& action, const Value& stop_px,
                          const Value& tgt_px) noexcept {
    try {
        // Only a direction equal to 1 is stored as "long". So 1.0 gives "long", while -1, 0 or a
        // value as_real cannot turn into a number gives "short".
        const auto d = tarsel_sqlite::as_real(direction);
        const Value dir(std::string(d && *d == 1.0 ? "long" : "short"));
        _exec("INSERT INTO signals (ts,setup,dir,price,ext_vwap,regime,p_win,action,stop_px,tgt_px) "
              "VALUES (?,?,?,?,?,?,?,?,?,?)",
              {Value(now()), setup, dir, price, ext_vwap, regime, p_win, action, stop_px, tgt_px});
    } catch (...) {
    }
}

void GexStore::log_event(const Value& kind, const Value& msg) noexcept {
    try {
        _exec("INSERT INTO events (ts,kind,msg) VALUES (?,?,?)", {Value(now()), kind, msg});
    } catch (...) {
    }
}

void GexStore::log_account(const LabAccount& acct, std::int64_t n_trades) noexcept {
    // The first ten characters of the stamp are the date, which is also the key into day_pnl, so
    // the map's keys must have the same form. If midnight falls between the two reads, day names
    // the old date and ts the new one.
    try {
        // The date is read before the stamp, as two separate clock reads.
        const std::string day = now().substr(0, 10);
        const auto it = acct.day_pnl.find(day);
        // A day without an entry is logged as 0.0, not NULL.
        const double day_pnl = it == acct.day_pnl.end() ? 0.0 : it->second;
        _exec("INSERT INTO account_log (ts,balance,peak,dd_floor,total_profit,day,day_pnl,passed,blown,n_trades) "
              "VALUES (?,?,?,?,?,?,?,?,?,?)",
              {Value(now()), Value(acct.balance), Value(acct.peak), Value(acct.dd_floor),
               Value(acct.balance - ACCOUNT_START), Value(day), Value(day_pnl), flag(acct.passed), flag(acct.blown),
               Value(n_trades)});
    } catch (...) {
    }
}

// An absent skill is stored as NULL, which keeps it apart from a measured skill of 0.
void GexStore::log_ml(const MetaLabelerStatus& ml) noexcept {
    try {
        _exec("INSERT INTO ml_log (ts,n_train,active,skill,gated) VALUES (?,?,?,?,?)",
              {Value(now()), Value(ml.n_train), flag(ml.active), opt(ml.skill), Value(ml.gated)});
    } catch (...) {
    }
}

}  // namespace gex_store
