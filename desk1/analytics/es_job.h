#pragma once
// The ES options job: on its own thread, the ES option chain becomes a dealer-gamma summary and
// the ES delta map. It shares only EsJobState with the window, which owns it by shared_ptr so
// that the never-joined thread keeps it alive.
#include <atomic>
#include <functional>
#include <optional>

#include "common/clock.h"
#include "common/shared_slot.h"
#include "desk1/analytics/live_analytics.h"
#include "feed/bridge_feed.h"
#include "gamma/gex.h"

namespace gex_glowmap {

inline constexpr std::size_t ES_MIN_QUOTES = 20;
inline constexpr std::size_t ES_MIN_ROWS = 15;
inline constexpr double ES_FLIP_SPAN = 0.1;
inline constexpr double ES_POINT_USD = 50.0;  // ES options: dollars per point
inline constexpr double ES_FLOOR = 0.0001;     // volatility and time floors

struct EsJobState {
    common::SharedSlot<const EsGammaState> esg;  // null until the first good run
    std::atomic<bool> busy{false};
};

struct EsJobSeams {
    std::function<bridge_feed::ChainSnapshot()> chain2_state;
    std::function<void(const bridge_feed::DeltaMap&)> set_delta_map2;
    std::function<double()> now;       // wall clock
    const common::Clock* table_clock = nullptr;  // the chain table's calendar day; null: system
};

// The summary of a chain table at spot, stamped t; throws where the engine does.
EsGammaState es_gamma_summary(const gex::OptionChainTable& df, double spot, double t);
// One Black-Scholes delta per row (no rates), keyed by (exp, strike, "C"/"P"); nullopt without
// the exp, iv or T columns.
std::optional<bridge_feed::DeltaMap> es_delta_map(const gex::OptionChainTable& df, double spot);

// One run. Never throws; clears st.busy on every way out.
void es_job(EsJobState& st, const EsJobSeams& seams) noexcept;

}  // namespace gex_glowmap
