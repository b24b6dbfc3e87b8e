#pragma once
// The prediction magnet's fusion without Qt: candidate levels where the desk's forces
// concentrate, each scored by the bias direction, the reach within the expected move, the walls
// in the way, the resting book and the magnet's own forward report card, then one sticky pick
// with a confidence, a reason and a band. The panel glue (_compute_magnet) fills MagnetInputs
// from the window and keeps MagnetMemory in the panel state.
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/worker_core/records.h"
#include "feed/bridge_feed.h"
#include "platform/event_clock/event_clock.h"

namespace tarsel_panels {

// One candidate level: price in points, strength before direction, reach and barriers, kind.
struct MagnetCandidate {
    double price = 0.0;
    double weight = 0.0;
    std::string tag;
};

// One scored candidate.
struct MagnetScore {
    double score = 0.0;
    double level = 0.0;
    std::string tag;
};

// ---- The fusion's inner helpers ----

// The share of first touches that rejected at a major level of `kind` ("call_wall", "put_wall",
// "hvl", "flip") in the level scorecard; 0.6 without graded touches. Throws common::JsonError on
// a scorecard entry that is not an object or a reject_pct that is not a number.
double _rej(const common::JsonValue* stats, std::string_view kind);
inline double _pool_size(const gex_glowmap::LiquidityPool& p) { return p.total_size; }
inline double _score_key(const MagnetScore& t) { return -t.score; }
// The ranked candidates less than 6.0 points from the previous pick, best first.
inline auto _near_prev(std::span<const MagnetScore> scored, double prev) {
    return scored | std::views::filter([prev](const MagnetScore& t) { return std::abs(t.level - prev) < 6.0; });
}
inline auto _top_scores(std::span<const MagnetScore> top) {
    return top | std::views::transform([](const MagnetScore& t) { return t.score; });
}
// The tags of those of `first` (the first four ranked) less than 10.0 points from best's level.
inline auto _best_tags(std::span<const MagnetScore> first, double best_level) {
    return first | std::views::filter([best_level](const MagnetScore& t) { return std::abs(t.level - best_level) < 10.0; }) |
           std::views::transform([](const MagnetScore& t) -> const std::string& { return t.tag; });
}

// ---- Inputs and memory ----

// A ladder entry: strikes (10-point bins, ascending) and one value per strike.
struct MagnetLadder {
    std::span<const double> strikes;
    std::span<const double> values;
};

struct MagnetInputs {
    std::optional<MagnetLadder> gex;    // net dealer gamma per bin; absent before the first frame
    std::optional<MagnetLadder> vanna;  // dealer vanna per bin
    std::optional<double> em_day;       // the day's frozen expected move, points
    std::optional<double> em_anchor;    // the price it is anchored at
    bool crush = false;                 // the VANNA CRUSH banner is shown
    const common::JsonValue* stats = nullptr;  // the level scorecard; null reads as empty
    const gex_glowmap::GammaLevels* L = nullptr;      // null reads as an empty record
    const gex_glowmap::LiveAnalytics* lv = nullptr;   // null reads as an empty record
    // The two records, an empty one standing in for null.
    const gex_glowmap::GammaLevels& levels() const;
    const gex_glowmap::LiveAnalytics& live() const;
    std::optional<double> px;
    bool hvl_on = false;                // TL_MAG_HVL is "1"
    std::filesystem::path dir;          // holds magnet_stats.json and playbook.json
    std::optional<int> et_hour;         // the New York hour; none when it cannot be read
    double now = 0.0;                   // epoch seconds, for the calendar
    const std::function<bridge_feed::BookLadder()>* dom = nullptr;  // null or empty: no book
    const event_clock::Calendar* calendar = nullptr;                // null: no blackouts
};

// What outlives a call.
struct MagnetMemory {
    std::optional<double> _mag_prev_g;   // summed ladder gamma of the last call that got that far
    std::optional<double> _mag_pick;     // level of the last pick
    std::optional<double> _mag_lastpx;   // price of the last call that reached the pick
    std::shared_ptr<const common::JsonDocument> _mstats;  // magnet_stats.json with "_mt"
    std::shared_ptr<const common::JsonDocument> _pbk;     // playbook.json with "_mt"
};

// ---- Context and candidates ----

struct MagnetContext {
    double px = 0.0;
    double total_g = 0.0;
    bool pos_regime = false;
    double em_s = 45.0;               // 20-minute expected move, points
    std::optional<double> em_day;
    std::optional<double> anchor;
    double conv = 0.0;                // bias conviction
    double s_eff = 0.0;               // signed direction score, positive leans up
    std::optional<double> x_lean;
    std::optional<double> vrp;        // realised over implied volatility
    std::vector<MagnetCandidate> cands;
};

// The direction score from the bias meter, the cross-market lean, the dealer hedging pressure
// and the SMT divergence.
double magnet_direction(const gex_glowmap::LiveAnalytics& lv);
// The direction score after the change of summed gamma from prev_g to total_g.
double magnet_gamma_blend(double s_eff, std::optional<double> prev_g, double total_g);
// The realised-to-implied volatility ratio of the record; none unless both are non-zero.
std::optional<double> magnet_vrp(const gex_glowmap::LiveAnalytics& lv);
// The candidate list of the ladder and the records at the context's price, regime and move.
std::vector<MagnetCandidate> magnet_candidates(const MagnetInputs& in, const MagnetContext& ctx);
// The context and candidates, or none without ladder gamma or price. Stores the summed gamma as
// _mag_prev_g. Throws on malformed input (arrays of unequal length).
std::optional<MagnetContext> magnet_context(const MagnetInputs& in, MagnetMemory& mem);

// ---- Scoring ----

using TagWeights = std::vector<std::pair<std::string, double>>;  // in the report card's order

// Per-tag weights from the report card at `path` through the cache; what was gathered before a
// failure (none for a file failure).
TagWeights magnet_tag_weights(const std::filesystem::path& path, std::shared_ptr<const common::JsonDocument>& cache);
// The reach kernel's hour factor from the playbook at `path` through the cache; 1.0 on failure.
double magnet_hour_factor(const std::filesystem::path& path, std::optional<int> et_hour,
                          std::shared_ptr<const common::JsonDocument>& cache);
// The mean size a book side's levels are measured against (those within 150 points of px, or
// all when fewer than 10 are); 1.0 when that is 0.
double magnet_book_avg(const bridge_feed::BookSide& side, double px);
// 1.15 for a thin book between px and level, 0.85 for a thick one, else 1.0.
double magnet_vacuum(const bridge_feed::BookSide* side, double avg, double px, double level);
// The product of the reject discounts of the major levels in the way from px to level.
double magnet_barrier(const gex_glowmap::GammaLevels& L, const common::JsonValue* stats, double px, double level);

struct MagnetScoring {
    std::vector<MagnetScore> scored;  // never empty, best first
    bool es_agree = false;
};
// Adds the ES walls to the candidates and scores them; none when nothing is left to score.
std::optional<MagnetScoring> magnet_score(MagnetContext& ctx, const MagnetInputs& in, MagnetMemory& mem);

// ---- Pick ----

struct MagnetFusion {
    double target = 0.0;
    double conf = 0.0;       // percent, 20 to 90
    std::string why;         // tags joined by "+"
    double band = 0.0;       // half-width, points
    std::string regime;      // "P" or "N"
    std::optional<double> vrp;
};
// The sticky pick over the ranked candidates; none when the leader is too weak.
std::optional<MagnetFusion> magnet_pick(std::vector<MagnetScore> scored, bool es_agree, const MagnetContext& ctx,
                                        const event_clock::Calendar* calendar, double now, MagnetMemory& mem);

// The whole fusion. Failures of malformed input reach the caller; mem keeps what was stored
// before the failure.
std::optional<MagnetFusion> compute_magnet(const MagnetInputs& in, MagnetMemory& mem);

}  // namespace tarsel_panels
