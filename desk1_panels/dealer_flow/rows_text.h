#pragma once
// The texts of the fifteen DEALER FLOW readout rows, built from the records they read, without
// Qt. A null record is the empty one (no frame, no analytics tick yet). Each builder returns the
// whole rich-text line of its row; the updaters in rows.cpp only set it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bounded_queue.h"
#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/shared/em_frozen.h"
#include "desk1/worker_core/records.h"
#include "engines/input_audit/input_audit.h"
#include "feed/measures/measures_records.h"

namespace tarsel_panels {

using TideHist = common::BoundedQueue<std::pair<double, double>>;

// ---- Options force and market state (written by the readout pass itself) ----
// fmt_money turns the net dealer gamma into its money text; a failure reaches the caller.
std::string gamma_text(const gex_glowmap::GammaLevels* L, const std::function<std::string(double)>& fmt_money);
std::string vanna_text(const gex_glowmap::GammaLevels* L);
std::string charm_text(const gex_glowmap::GammaLevels* L);
std::string lean_text(const gex_glowmap::GammaLevels* L);
std::string odte_text(const gex_glowmap::GammaLevels* L);
std::string skew_text(const gex_glowmap::GammaLevels* L);
std::string term_text(const gex_glowmap::GammaLevels* L);
// shown: the used share as the strip shows it; without one it is worked out from px.
std::string em_text(std::optional<double> anchor, std::optional<double> em, std::optional<double> px,
                    const std::optional<EmFrozen>& frozen, std::optional<double> shown = std::nullopt);
std::string vrp_text(const gex_glowmap::LiveAnalytics* lv, const gex_glowmap::GammaLevels* L);

// ---- The six row updaters' lines ----
// The scorecard is read with the typed getters: a field of the wrong type throws JsonError.
std::string barrier_text(std::optional<double> last_px, const common::JsonValue* stats,
                         const gex_glowmap::GammaLevels* L);
// Throws std::invalid_argument on an imbalance that is not a number.
std::string book_text(const gex_glowmap::LiveAnalytics* lv);
// Without chips: the warming line.
std::string feed_text(const std::vector<input_audit::IntegrityChip>& chips);
// The FEED tooltip as rich text: the help text, "LIVE:" and one line per chip, every text
// escaped and the line breaks kept.
std::string feed_tooltip(const std::string& help, const std::vector<input_audit::IntegrityChip>& chips);
// The 1-minute and 5-minute tape records; none is an empty record.
std::string ftape_text(const std::optional<bridge_feed::TapeStats>& m1, const std::optional<bridge_feed::TapeStats>& m5);
// Throws std::invalid_argument on a history value that is not a number.
// `last_n`: the count of the last pass that carried one, shown when this pass carries none.
std::string tide_text(const gex_glowmap::LiveAnalytics* lv, const TideHist& hist,
                      std::optional<std::int64_t> last_n = std::nullopt);
std::string cross_text(const gex_glowmap::LiveAnalytics* lv);

}  // namespace tarsel_panels
