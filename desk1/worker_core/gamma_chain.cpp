// The gamma pass's first stage: which chain it works on, the live bridge chain beside it (delta
// map, live levels, source hysteresis) and the signed dealer gamma per strike.
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "desk1/worker_core/gamma_pass.h"

namespace gex_glowmap {
namespace {

constexpr std::size_t MAIN_MIN_ROWS = 15;   // bridge quotes needed for the main chain
constexpr std::size_t MAIN_MIN_TABLE = 10;  // usable options of the main bridge chain
constexpr std::size_t LIVE_MIN_ROWS = 20;   // bridge quotes needed for the live work
constexpr std::size_t LIVE_MIN_TABLE = 15;  // usable options of the live chain
constexpr double DELTA_FLOOR = 0.0001;

double norm_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

bridge_feed::DeltaMap delta_map(double S0, const gex::OptionChainTable& t) {
    bridge_feed::DeltaMap m;
    m.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double T = std::max(t.T[i], DELTA_FLOOR);
        const double sig = std::max(t.iv[i], DELTA_FLOOR);
        const double d1 = (std::log(S0 / t.strike[i]) + 0.5 * sig * sig * T) / (sig * std::sqrt(T));
        const bool call = t.kind[i] == "call";
        const double delta = call ? norm_cdf(d1) : norm_cdf(d1) - 1.0;
        m[bridge_feed::OptionKey{t.exp ? (*t.exp)[i] : std::string(), t.strike[i], call ? "C" : "P"}] = delta;
    }
    return m;
}

}  // namespace

bool dx_band(bool was_used, std::optional<double> atm, const Settings& s) {
    if (!atm) return false;
    return was_used ? (s.DX_IV_EXIT_LO <= *atm && *atm <= s.DX_IV_EXIT_HI)
                    : (s.DX_IV_ENTER_LO <= *atm && *atm <= s.DX_IV_ENTER_HI);
}

void WorkerCore::chain_stage(ChainPass& p) {
    const Settings& s = settings();
    // 1. The main chain.
    if (config_.proxy_chain) {
        auto [spot, table] = seams_.fetch_chain(gex::TICKER, gex::HORIZON_DAYS);
        p.spot = spot;
        p.table = std::move(table);
        p.space = PriceSpace::proxy;
    } else {
        const auto snap = seams_.bridge().chain_state();
        if (snap.rows.size() < MAIN_MIN_ROWS || !snap.spot || *snap.spot == 0.0)
            throw std::runtime_error(config_.CODE + " options chain not streaming yet");
        p.spot = *snap.spot;
        const auto rows = to_gex_rows(snap.rows);
        gex::QuoteTableOptions opt;
        opt.keep_exp = true;
        opt.clock = clock_;
        p.table = gex::chain_df_from_quotes(rows, p.spot, opt);
        if (p.table.size() < MAIN_MIN_TABLE) throw std::runtime_error(config_.CODE + " options chain too thin");
        p.space = PriceSpace::bridge;
    }
    if (!(p.spot > 0.0) || !std::isfinite(p.spot))
        throw std::runtime_error(config_.CODE + " chain spot is not a positive price");

    // 2. Reset.
    const bool was_used = dx_used_.load();
    dx_lv_.reset();
    dx_used_.store(false);

    // 3-8. The live chain beside the main one.
    if (s.GEX_CHAIN_MODE != "off") {
        try {
            live_chain_work(p, was_used);
        } catch (const std::exception&) {
        }
    }

    // Levels held in one price space mean nothing in the other.
    if (last_space_ && *last_space_ != p.space) lvl_hold_.clear();
    last_space_ = p.space;

    // 9. Net gamma per row and per strike.
    const std::size_t n = p.table.size();
    p.table.validate();
    bool exchange = false;
    for (const double g : p.table.cgamma)
        if (g > 0.0) exchange = true;
    if (exchange) {
        p.gex.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double sign = p.table.kind[i] == "call" ? 1.0 : -1.0;
            p.gex[i] = sign * p.table.cgamma[i] * p.table.oi[i] * 100.0 * p.spot * p.spot * 0.01;
        }
    } else {
        p.gex = gex::signed_gex(p.spot, p.table);
    }
    p.by_strike = gex::net_by_strike(p.table.strike, p.gex);
}

void WorkerCore::live_chain_work(ChainPass& p, bool was_used) {
    const Settings& s = settings();
    auto& bridge = seams_.bridge();
    // 4. The live snapshot.
    const auto snap = bridge.chain_state();
    if (snap.rows.size() < LIVE_MIN_ROWS) return;
    const bool live_spot = snap.spot && *snap.spot != 0.0 && std::isfinite(*snap.spot);
    // The proxy's spot is in another price space: the live quotes cannot be solved at it.
    if (!live_spot && p.space == PriceSpace::proxy) return;
    const double S_live = live_spot ? *snap.spot : p.spot;
    const gex::OiMap oi = gex::oi_map_from_table(p.table);
    const auto rows = to_gex_rows(snap.rows);
    gex::QuoteTableOptions opt;
    opt.oi_map = &oi;
    opt.keep_exp = true;
    opt.clock = clock_;
    gex::OptionChainTable live = gex::chain_df_from_quotes(rows, S_live, opt);
    if (live.size() < LIVE_MIN_TABLE) return;

    // 5. Delta map.
    try {
        const auto m = delta_map(S_live, live);
        bridge.set_delta_map(m);
    } catch (const std::exception&) {
    }

    // 6. Live levels.
    LiveChainLevels d;
    d.lv = gex::levels_from_df(S_live, live);
    d.n = static_cast<int>(live.size());
    d.iv = iv_features(S_live, live);
    d.term = term_features(S_live, live);
    const std::optional<double> atm = d.iv.atm_iv;
    dx_lv_ = std::move(d);
    if (s.GEX_CHAIN_MODE != "active") return;

    // 7. Band decision with hysteresis.
    const bool used = dx_band(was_used, atm, s);
    dx_used_.store(used);
    const std::string source = used ? "rt" : "cboe";
    if (dx_src_ != source) {
        dx_src_ = source;
        lvl_hold_.clear();
        const std::string atm_txt = atm && *atm != 0.0 ? fmt::format("{:.0f}%", *atm * 100.0) : "n/a";
        seams_.ev(fmt::format("GEXSRC now {} (dxATM {}, hold {:.0f}-{:.0f}%)",
                              used ? LIVE_CHAIN_LABEL : "CBOE fallback (live IV out of band)", atm_txt,
                              s.DX_IV_EXIT_LO * 100.0, s.DX_IV_EXIT_HI * 100.0));
    }

    // 8. Adoption.
    if (used) {
        p.spot = S_live;
        p.table = std::move(live);
        p.space = PriceSpace::bridge;
    }
}

}  // namespace gex_glowmap
