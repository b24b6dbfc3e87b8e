/*
 * Turns one snapshot of ES option quotes into a gamma summary and a map of option deltas. es_job
 * pulls the snapshot, has the engine build a chain table from it, and hands that table with the
 * spot to the two calculations, which touch no shared state. The summary is stored before the
 * delta map is attempted, so a failure in the map leaves the new summary in place. A run that
 * stops early leaves the previous summary stored.
 */
#include "desk1/analytics/es_job.h"

#include <cmath>
#include <map>

namespace gex_glowmap {

namespace {

// Clears the flag however the run ends.
struct BusyGuard {
    std::atomic<bool>& busy;
    ~BusyGuard() { busy.store(false); }
};

double norm_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

}  // namespace

EsGammaState es_gamma_summary(const gex::OptionChainTable& df, double spot, double t) {
    const std::size_t n = df.size();
    std::vector<std::optional<double>> dollar(n);
    bool has_cgamma = false;
    // One positive cgamma switches the whole table to that column; NaN compares false and so does
    // not count.
    for (double g : df.cgamma) has_cgamma = has_cgamma || g > 0.0;
    if (has_cgamma) {
        for (std::size_t i = 0; i < n; ++i) {
            const double sign = df.kind[i] == "call" ? 1.0 : -1.0;
            // A call with cgamma 0.001 and oi 100 at spot 5000 gives 0.001 * 100 * 50 * 25,000,000
            // * 0.01 = 1,250,000 dollars. A row whose cgamma is not finite stays unset and is left
            // out of the profile.
            if (std::isfinite(df.cgamma[i])) dollar[i] = sign * df.cgamma[i] * df.oi[i] * ES_POINT_USD * spot * spot * 0.01;
        }
    } else {
        // The engine prices equity-index contracts of 100; ES options carry 50 dollars a point.
        const auto g = gex::signed_gex(spot, df);
        const double scale = ES_POINT_USD / static_cast<double>(gex::CONTRACT);
        for (std::size_t i = 0; i < n; ++i) dollar[i] = g[i] * scale;
    }
    // Nets calls and puts of all expiries at each strike. The map iterates by rising strike and
    // the wall tests below are strict, so on a tie the lowest strike wins.
    std::map<double, double> profile;
    for (std::size_t i = 0; i < n; ++i) {
        if (dollar[i]) profile[df.strike[i]] += *dollar[i];
    }
    std::optional<std::pair<double, double>> cw;  // (strike, value)
    std::optional<std::pair<double, double>> pw;
    double total = 0.0;
    for (const auto& [k, v] : profile) {
        total += v;
        // A wall needs no particular sign: it is the largest net value above the spot, or the
        // smallest below it. A strike exactly at the spot is neither.
        if (k > spot && (!cw || v > cw->second)) cw = {k, v};
        if (k < spot && (!pw || v < pw->second)) pw = {k, v};
    }
    const auto flip = gex::gamma_flip(spot, df, ES_FLIP_SPAN);
    EsGammaState s;
    s.t = t;
    s.total = total;
    s.spot = spot;
    // A wall at 5100 with the spot at 5000 is stored as 0.02.
    if (cw) s.cw_rel = cw->first / spot - 1.0;
    if (pw) s.pw_rel = pw->first / spot - 1.0;
    if (flip && *flip != 0.0) s.flip_rel = *flip / spot - 1.0;
    return s;
}

std::optional<bridge_feed::DeltaMap> es_delta_map(const gex::OptionChainTable& df, double spot) {
    if (!df.exp || df.iv.size() != df.size() || df.T.size() != df.size()) return std::nullopt;
    bridge_feed::DeltaMap m;
    for (std::size_t i = 0; i < df.size(); ++i) {
        const double k = df.strike[i];
        // With both floors in force s is 0.0001 * 0.01 = 0.000001, so the division in d1 never
        // meets a zero.
        const double s = std::max(df.iv[i], ES_FLOOR) * std::sqrt(std::max(df.T[i], ES_FLOOR));
        const double d1 = (std::log(spot / k) + 0.5 * s * s) / s;
        const bool call = df.kind[i] == "call";
        const double nd = norm_cdf(d1);
        // Rows that share a key overwrite each other, so the last one stays.
        m[bridge_feed::OptionKey{(*df.exp).at(i), k, call ? "C" : "P"}] = call ? nd : nd - 1.0;
    }
    return m;
}

void es_job(EsJobState& st, const EsJobSeams& seams) noexcept {
    BusyGuard guard{st.busy};
    try {
        const auto snap = seams.chain2_state();
        if (snap.rows.size() < ES_MIN_QUOTES || !snap.spot || *snap.spot == 0.0) return;
        const double spot = *snap.spot;
        gex::QuoteTableOptions opt;
        opt.keep_exp = true;
        opt.clock = seams.table_clock;
        const auto df = gex::chain_df_from_quotes(snap.rows, spot, opt);
        if (df.size() < ES_MIN_ROWS) return;
        st.esg.store(std::make_shared<const EsGammaState>(es_gamma_summary(df, spot, seams.now())));
        try {
            if (const auto m = es_delta_map(df, spot)) seams.set_delta_map2(*m);
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace gex_glowmap
