#pragma once
// The scenario dock: the bias meter, the scenario map and blocks, the scorecard, THIS HOUR and
// research rows, with what they share (where their files are, how they read JSON values that
// other programs write).
#include <cmath>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "desk1_panels/shared/panels.h"
#include "registry/data_files.h"

namespace tarsel_panels {

// The data directory of the suite installed into the window, else the window's own.
inline std::filesystem::path dock_dir(const DockContext& cx) {
    if (const Frame* frame = cx.suite_frame()) return frame->DIR;
    return cx.seams.data_dir;
}

inline std::filesystem::path stats_json(const DockContext& cx) {
    if (const Frame* frame = cx.suite_frame()) return frame->STATS_JSON;
    return cx.seams.data_dir / data_files::LEVEL_STATS_JSON;
}

// null, false, 0, "", [] and {}: a value that stands for nothing.
inline bool json_falsy(const common::JsonValue& v) { return !common::json_truthy(v); }

// A count written as a whole number, a fraction dropped toward zero; throws on anything else.
inline std::string json_count_text(const common::JsonValue& v, const char* what) {
    if (v.IsInt64()) return std::to_string(v.GetInt64());
    if (v.IsUint64()) return std::to_string(v.GetUint64());
    if (v.IsNumber()) {
        const double d = std::trunc(v.GetDouble());
        if (std::isfinite(d) && std::abs(d) < 9.0e18) return std::to_string(static_cast<long long>(d));
    }
    throw common::JsonError(std::string(what) + " is not a count");
}

// ---- Level clustering ----
struct LevelCandidate {
    double price = 0.0;
    std::string tag;
    std::string note;
};
struct LevelCluster {
    double price = 0.0;  // mean of the members' prices
    std::string tags;    // distinct tags in run order joined by " + "
    std::string note;    // first non-empty note in run order
};
// Merges neighbours no more than tol points apart (each compared with the one just below it)
// into clusters in ascending price order.
std::vector<LevelCluster> _cluster_levels(const std::vector<LevelCandidate>& cands, double tol = 8.0);

// The fullest forms a normal session shows on the dock's rows, as each row's builder writes them:
// the meter, the scenario map and THIS HOUR.
std::string _bias_longest();
std::string _scen_map_longest();
std::string _hour_longest();
// Reserves those forms on the dock's rows, so no row below one moves when its text grows within
// the session; the scorecard and SIM rows hold their tallest.
void reserve_scenario_rows(ScenarioState& scenario);

// The bias meter's row from the tick's record; throws without its label.
void _update_bias(ScenarioState& scenario, const LiveAnalytics& lv);
// The scenario dock's stages after the read; the refresh guards each.
void _update_scen_map(const DockContext& cx, ScenarioState& scenario, const StripState& strip, const GammaLevels& L,
                      const SessionRefs& refs, double px);
void _update_blocks(const DockContext& cx, ScenarioState& scenario, double px);
// The scorecard row, after the THIS HOUR row; the magnet's report card and the research counters follow.
void _update_score(const DockContext& cx, ScenarioState& scenario, FlowState& flow, MagnetState& magnet);
// ---- Scenario dock: scorecard, THIS HOUR and research rows ----
// The THIS HOUR row from playbook.json; every failure ends in the builder hint.
void _update_playbook(const DockContext& cx, ScenarioState& scenario);
// The scorecard label's RESEARCH fragment ("<br>..."), cached 60 s in scenario._research; "" when a
// computation fails.
std::string _research_html(const DockContext& cx, ScenarioState& scenario);
// One counter of the research row: "<tag> <b style='color:...'>n</b><span ...>/goal</span>".
std::string _p(long long n, long long goal, const std::string& tag);

}  // namespace tarsel_panels
