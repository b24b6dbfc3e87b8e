// The DEALER FLOW rows' fullest forms in a normal session, written by the rows' own text
// builders from full records, so each row holds its height from the start.
#include "desk1_panels/dealer_flow/row_forms.h"

#include <QLabel>
#include <QString>

#include <memory>

#include "desk1_panels/dealer_flow/rows_text.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

using gex_glowmap::GammaLevels;
using gex_glowmap::LiveAnalytics;

// A busy session's records leaning one way (s = 1 or -1): the rows' words differ by side.
LiveAnalytics full_analytics(double s) {
    // The sign of s flips the readings, and each size is chosen past the bounds in the text
    // builders, so the long wording appears instead of "flat" or "balanced".
    LiveAnalytics lv;
    lv.book.obi = 0.88 * s;
    lv.book.ask_wall = 30565.0;
    lv.book.bid_wall = 30480.0;
    lv.tide_net = 1536.0 * s;
    lv.tide_n = std::int64_t{6558};
    // Five names, the most that cross_text prints in one row.
    lv.cross = gex_glowmap::NamedNumbers{
        {"ES", 0.0088 * s}, {"YM", 0.0088 * s}, {"RTY", 0.0188 * s}, {"ZN", -0.0038 * s}, {"6E", 0.0028 * s}};
    lv.x_lean = 0.001 * s;
    auto es = std::make_shared<gex_glowmap::EsGammaState>();
    // cross_text reads just the sign of this total, so 1 or -1 is enough.
    es->total = s;
    lv.es_gex = std::shared_ptr<const gex_glowmap::EsGammaState>(es);
    lv.es_tide = 1234.0 * s;
    lv.smt = std::int64_t{s > 0 ? 1 : -1};
    lv.smt_who = std::string("RTY");
    // Against the at-the-money IV of 0.25 set below, 0.33 gives a ratio of 1.32 (expansion, from
    // 1.2 up) and 0.18 gives 0.72 (compression, up to 0.9).
    lv.rv = s > 0 ? 0.33 : 0.18;  // an expansion, a compression
    return lv;
}

GammaLevels full_levels(double s) {
    GammaLevels L;
    L.regime = s > 0 ? "POSITIVE" : "NEGATIVE";
    // The gamma form prints a fixed money string, so this value only has to be finite for that
    // string to appear.
    L.total = 2.1e9 * s;
    L.atm_iv = 0.25;
    L.vex_n = 0.88 * s;
    L.cex_n = 0.88 * s;
    L.flow_lean = 0.88 * s;
    L.gex_tilt = 0.88 * s;
    L.cw_drift = -12.0;
    L.pw_drift = -12.0;
    // This exact word makes odte_text append its note on the tape.
    L.vol_src = std::string("tape");
    L.skew_bias = 1.2 * s;
    L.term_slope = 0.021 * s;
    L.flip = 30530.0;
    return L;
}

}  // namespace

// Keys repeat in the result: a sided row has one form per direction, and "barrier" has a third one
// without levels. A caller must use every entry, not the first match.
std::vector<std::pair<std::string, std::string>> row_forms() {
    const std::vector<input_audit::IntegrityChip> chips = {
        {"book", "ok", "BOOK 3000", ""}, {"feed", "ok", "FEED 12s", ""},         {"bvsv", "ok", "BV/SV", ""},
        {"chain", "ok", "CHAIN cboe 12s", ""}, {"otape", "ok", "OPT TAPE 6499/5m", ""}, {"cross", "ok", "CROSS 7", ""},
        {"gui", "ok", "GUI 120ms", ""}};
    bridge_feed::TapeStats m1, m5;
    m1.all_net = -1405.0;
    // From 2.0 up the pace is set in bold amber; 10.1 also brings a second digit before the point.
    m1.rate_z = 10.1;
    m5.all_net = -12554.0;
    m5.big_net = -12;
    // 32 points fill the sparkline, which draws no more than the last 32.
    TideHist hist(32);
    for (int i = 0; i < 32; ++i) hist.push_back({i * 5.0, i % 2 ? -900.0 : 400.0});
    const EmFrozen frozen{"", 30612.0, 444.0, 0.18};
    // Only the flip is scored. With the levels below (flip 30530, price 30558) it prints as 28
    // points under the price; without levels the row says that no walls are tracked.
    const common::JsonDocument stats = common::parse_json(R"({"flip": {"n": 188, "reject_pct": 58.3}})");
    // The expected-move form uses 472 of 444 points, so it prints three digits, 106%.
    std::vector<std::pair<std::string, std::string>> out = {
        {"feed", feed_text(chips)},
        {"ftape", ftape_text(m1, m5)},
        {"em", em_text(30612.0, 444.0, 30140.0, frozen)},
        {"barrier", barrier_text(30558.0, &stats, nullptr)},
    };
    for (double s : {1.0, -1.0}) {
        const LiveAnalytics lv = full_analytics(s);
        const GammaLevels L = full_levels(s);
        const std::vector<std::pair<std::string, std::string>> sided = {
            {"book", book_text(&lv)},
            {"tide", tide_text(&lv, hist)},
            {"cross", cross_text(&lv)},
            {"vrp", vrp_text(&lv, &L)},
            {"barrier", barrier_text(30558.0, &stats, &L)},
            {"gamma", gamma_text(&L, [](double) { return std::string("$-12.3B"); })},
            {"vanna", vanna_text(&L)},
            {"charm", charm_text(&L)},
            {"lean", lean_text(&L)},
            {"odte", odte_text(&L)},
            {"skew", skew_text(&L)},
            {"term", term_text(&L)},
        };
        out.insert(out.end(), sided.begin(), sided.end());
    }
    return out;
}

void reserve_row_forms(const common::Keyed<QLabel*>& rows) {
    // Rows without a form, such as a key added to the table but not here, get no reserved room. A
    // null label is skipped.
    for (const auto& [key, form] : row_forms())
        for (const auto& [k, row] : rows)
            if (k == key && row) deskkit::reserve_steady_text(*row, QString::fromStdString(form));
}

}  // namespace tarsel_panels
