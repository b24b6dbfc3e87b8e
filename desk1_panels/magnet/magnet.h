#pragma once
// The magnet dock: the fusion of the forces into one pick, its line, band, mirror and forward log,
// and its report card.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

struct MagnetExtras {
    double band = 0.0;    // half-width of the band to draw, points
    std::string regime;   // "P" when the summed dealer gamma is positive, else "N"
    std::optional<double> vrp;
};
struct MagnetResult {
    double target = 0.0;
    double conf = 0.0;    // percent
    std::string why;      // reason tags joined by "+"
    MagnetExtras extras;
};
// The magnet fusion: none when the forces give no pick. Failures reach the caller.
std::optional<MagnetResult> _compute_magnet(const DockContext& cx, const MagnetRecords& records, const GammaLevels& L,
                                            const LiveAnalytics* lv, double px);
// The magnet step of a scenario refresh: the fusion, then its display.
void _update_magnet(const DockContext& cx, const MagnetRecords& records, const GammaLevels& L, const LiveAnalytics* lv, double px);
// The magnet line, band, mirror and forward log from one fusion's outcome: none hides the pick, a
// failure is logged and hides it too.
using MagnetFuse = std::function<std::optional<MagnetResult>()>;
void _show_magnet(const DockContext& cx, MagnetState& magnet, const MagnetFuse& fuse, const LiveAnalytics* lv, double px);
// The MAGNET fragment of the scorecard label ("<br>..."), or "" when there is nothing to show,
// from magnet_stats.json in dir through the file-change cache magnet._mstats. Never throws.
std::string _magnet_report_html(MagnetState& magnet, const std::filesystem::path& dir);

}  // namespace tarsel_panels
