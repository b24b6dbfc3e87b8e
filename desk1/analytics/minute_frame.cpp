// The minute sensor frame into state_minutes and the last completed bar into bars_1m.
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "common/clock.h"
#include "desk1/analytics/analytics.h"
#include "deskkit/slot_guard.h"

namespace gex_glowmap {

namespace {

using tarsel_sqlite::Value;

// Lives only during one sensor_frame call, since it refers to the record and does not copy it. It
// carries the values that rules need in a form already converted or split.
struct FrameCtx {
    const LiveAnalytics& lv;
    double px;
    Value atm_iv;
    Value book_b;
    Value book_a;
};

// Converts a key's value into a column value. Absent and empty keys both become the default Value,
// so the difference between them is lost in the table.
Value to_value(const std::optional<KeyValue>& v) {
    if (!v) return {};
    return std::visit(
        [](const auto& x) -> Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
                return x;
            } else if constexpr (std::is_same_v<T, bool>) {
                // Stored as the integer 1 or 0.
                return std::int64_t{x ? 1 : 0};
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                // Copied, because the view points into the record and the row may outlive it.
                return std::string(x);
            } else if constexpr (std::is_same_v<T, Null>) {
                return {};
            } else {
                // Lists, the pair of book counts and the gamma state have no single column form.
                // One such key in the column list would throw and cost the whole row, so these
                // need a rule.
                throw std::invalid_argument("not a column value");
            }
        },
        *v);
}

// The value of a present, non-zero number key; nullopt when it counts as absent.
std::optional<double> truthy(const LiveAnalytics& lv, std::string_view key) {
    const auto v = lookup(lv, key);
    // Used where zero means "no reading", as with a price or a wall. Text, bools and lists throw
    // instead of passing as absent.
    if (!v || std::holds_alternative<Null>(*v)) return std::nullopt;
    if (const auto* d = std::get_if<double>(&*v)) return *d != 0.0 ? std::optional<double>(*d) : std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i != 0 ? std::optional<double>(static_cast<double>(*i)) : std::nullopt;
    throw std::invalid_argument("not a number: " + std::string(key));
}

Value or_null(std::optional<double> v) { return v ? Value(*v) : Value(); }

// One column of the frame. A rule takes precedence when set; otherwise key must be non-null,
// because it is then looked up in the record.
struct FrameCol {
    const char* column;
    const char* key;                    // copied as the record holds it, when no rule
    Value (*rule)(const FrameCtx&);
};

Value key_col(const FrameCtx& c, const char* key) { return to_value(lookup(c.lv, key)); }

// To add a column that is a plain copy, give its key and a null rule. To derive one, give a null
// key and a captureless lambda, since rule is a bare function pointer.
const std::vector<FrameCol>& frame_cols() {
    static const std::vector<FrameCol> cols = {
        {"px", nullptr, [](const FrameCtx& c) { return Value(c.px); }},
        {"vwap", "vwap", nullptr},
        {"ext_vwap", nullptr, [](const FrameCtx& c) {
             const auto v = truthy(c.lv, "vwap");
             // Positive above the vwap: a price of 20010 against 20000 gives 10.
             return v ? Value(c.px - *v) : Value();
         }},
        {"trend", "trend", nullptr},
        {"drift60", "drift60", nullptr},
        {"regime", "regime", nullptr},
        {"mode", nullptr, [](const FrameCtx&) { return Value(std::string("terminal")); }},
        {"iv", nullptr, [](const FrameCtx& c) { return c.atm_iv; }},
        {"em", "em_scalp", nullptr},
        {"vrp", nullptr, [](const FrameCtx& c) {
             const auto rv = truthy(c.lv, "rv");
             const double* iv = std::get_if<double>(&c.atm_iv);
             // Realised over implied volatility: 0.15 against 0.20 gives 0.75. get_if returns null
             // when atm_iv holds no double, and the zero test keeps the division defined.
             return rv && iv && *iv != 0.0 ? Value(*rv / *iv) : Value();
         }},
        {"skew", "skew_bias", nullptr},
        {"term", "term_slope", nullptr},
        {"flow_lean", "flow_lean", nullptr},
        {"cvd", "cvd", nullptr},
        {"bf", "of_buyfrac", nullptr},
        {"obi", "obi", nullptr},
        {"ice_bid", "iceberg_bid", nullptr},
        {"ice_bid_n", "iceberg_bid_n", nullptr},
        {"ice_ask", "iceberg_ask", nullptr},
        {"ice_ask_n", "iceberg_ask_n", nullptr},
        {"pool_b_px", "liq_below", nullptr},
        {"pool_b_sz", "liq_below_sz", nullptr},
        {"pool_a_px", "liq_above", nullptr},
        {"pool_a_sz", "liq_above_sz", nullptr},
        {"book_b", nullptr, [](const FrameCtx& c) { return c.book_b; }},
        {"book_a", nullptr, [](const FrameCtx& c) { return c.book_a; }},
        {"tape_bignet", "tape_bignet", nullptr},
        {"tape_ratez", "tape_ratez", nullptr},
        {"gex_tilt", "gex_tilt", nullptr},
        {"dist_cw", nullptr, [](const FrameCtx& c) {
             // Wall minus price: a wall at 20100 and a price of 20050 give 50.
             const auto v = truthy(c.lv, "call_wall");
             return or_null(v ? std::optional<double>(*v - c.px) : std::nullopt);
         }},
        {"dist_pw", nullptr, [](const FrameCtx& c) {
             // Subtracted the other way round from dist_cw, so both distances are positive while
             // the price lies between the walls.
             const auto v = truthy(c.lv, "put_wall");
             return or_null(v ? std::optional<double>(c.px - *v) : std::nullopt);
         }},
        {"dist_hvl", nullptr, [](const FrameCtx& c) {
             // Signed like dist_cw: negative once the price is above the level.
             const auto v = truthy(c.lv, "hvl");
             return or_null(v ? std::optional<double>(*v - c.px) : std::nullopt);
         }},
        {"es_px", "es_px", nullptr},
        {"cal", "cal", nullptr},
        {"oi_reg", "oi_reg", nullptr},
        {"near_cw", "near_cw", nullptr},
        {"near_pw", "near_pw", nullptr},
        {"risk_tone", "risk_tone", nullptr},
        {"semis_chg", "semis_chg", nullptr},
        {"semis_div", "semis_div", nullptr},
        {"vix_lvl", "vix_lvl", nullptr},
        {"dxy_chg", "dxy_chg", nullptr},
        {"rates_chg", "rates_chg", nullptr},
        {"gamma_intensity", "gamma_intensity", nullptr},
        {"pin_strength", "pin_strength", nullptr},
        {"gravity", "gravity", nullptr},
        {"rvol", "rvol", nullptr},
        {"rvol_z", "rvol_z", nullptr},
        {"vix_term", "vix_term", nullptr},
        {"crude_chg", "crude_chg", nullptr},
        {"gold_chg", "gold_chg", nullptr},
        {"btc_chg", "btc_chg", nullptr},
        {"hyg_chg", "hyg_chg", nullptr},
        {"copper_chg", "copper_chg", nullptr},
        {"depth_topn", "depth_topn", nullptr},
        {"nq_beta", "nq_beta", nullptr},
    };
    return cols;
}

}  // namespace

// Builds one row with the same columns each time; a key without a value still yields its column,
// holding the default Value.
tarsel_sqlite::Record sensor_frame(const LiveAnalytics& lv, double px) {
    FrameCtx ctx{lv, px, to_value(lookup(lv, "atm_iv")), {}, {}};
    // The two counts share one key, which to_value would refuse, so they are split into two
    // columns here. Without the key both keep the default Value.
    if (const auto b = lookup(lv, "book_n")) {
        if (const auto* n = std::get_if<std::array<std::int64_t, 2>>(&*b)) {
            ctx.book_b = (*n)[0];
            ctx.book_a = (*n)[1];
        }
    }
    tarsel_sqlite::Record out;
    for (const auto& col : frame_cols()) out.emplace(col.column, col.rule ? col.rule(ctx) : key_col(ctx, col.key));
    return out;
}

// Writes at most one state row per minute, taken on the first pass that falls in it, and then the
// last completed bar if it is new. The bar step runs only on a pass that has just logged a state
// row.
void Analytics::_minute_frame(const LiveAnalytics& lv, double px, double epoch, const AnalyticsInputs& in) {
    deskkit::quietly([&] {
        // Whole minutes since the epoch: both 120 and 179.9 seconds give 2.
        const auto m = static_cast<std::int64_t>(std::floor(epoch / 60.0));
        // Tested before the minute is stamped, so a pass without a database does not use the
        // minute up.
        if (!in.db) return;
        if (_state_min && *_state_min == m) return;
        // Stamped before the write, so a row that fails is not tried again within the same minute.
        _state_min = m;
        in.db->log_state(sensor_frame(lv, px));
        // A second guard, so that an error in the bar step stays within it.
        deskkit::quietly([&] {
            if (!in.ohlc || in.ohlc->rows() < 2 || !in.real_ts || in.real_ts->size() < 2) return;
            // The last entry is the bar still being formed, so the one before it is taken: with 5
            // entries that is index 3. This is why at least two are required.
            const double t = (*in.real_ts)[in.real_ts->size() - 2];
            // Several minutes can pass with the same bar second from the end, for instance when no
            // new bars arrive; its time keeps it from being logged twice.
            if (_bar_logged && *_bar_logged == t) return;
            _bar_logged = t;
            // Counted back from the end of the bar table by its own length, as the time was from
            // its own, so the two are matched at their ends. Columns 1 to 4 are passed on in order
            // and column 0 is not used.
            const std::size_t r = in.ohlc->rows() - 2;
            in.db->log_bar(common::local_stamp(t), in.ohlc->at(r, 1), in.ohlc->at(r, 2), in.ohlc->at(r, 3),
                           in.ohlc->at(r, 4));
        });
    });
}

}  // namespace gex_glowmap
