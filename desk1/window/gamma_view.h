#pragma once
// The gamma background's and the wall labels' operations of the desk-1 window, beside the
// window's declared ones.
#include <memory>
#include <string>
#include <string_view>

#include "desk1/worker_core/records.h"

namespace plotkit {
struct LookupTable;
}

namespace gex_glowmap {

class Glowmap;

// The gamma background's colour table (the intensity column's).
plotkit::LookupTable heat_table();

// Rebuilds the ladder from the levels at the chart's last close (else the frame's spot) when the
// levels have strikes and there is a price; records the outcome in gamma.ladder_build. Never throws.
void _rebuild_ladder(Glowmap& w);
// Ladder image when the window's ladder data allows, else the intensity column.
void _draw_bg(Glowmap& w);
// True when it painted the ladder image; false without usable ladder data. A malformed ladder
// entry throws.
bool _paint_gex_bg(Glowmap& w);
// The scorecard suffix of a wall's label, through the 300 s cache of level_stats.json.
std::string _wall_sfx(Glowmap& w, std::string_view key);

// One-minute rows o (the newest rows of the stored bars) in the display timeframe; o itself
// when there is nothing to aggregate.
std::shared_ptr<const BarArray> _tf_agg(const Glowmap& w, std::shared_ptr<const BarArray> o);

}  // namespace gex_glowmap
