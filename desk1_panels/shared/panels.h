#pragma once
// Inside desk 1's panel suite: what the suite's docks, its own files and its tests share, below
// the docks (the suite itself, desk1_panels/suite.h, sits above them). The program sees only
// desk1_panels/tarsel_panels.h.
#include <QPointF>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/env.h"
#include "desk1/palette.h"
#include "deskkit/labels.h"
#include "deskkit/tip_table.h"
#include "sim/signals.h"
#include "desk1/window/panel_port.h"
#include "desk1_panels/shared/dock_context.h"
#include "desk1_panels/shared/panel_state.h"
#include "desk1/worker_core/records.h"
#include "plotkit/plotkit.h"
#include "registry/data_files.h"

class QLabel;
class QTimer;

namespace gex_glowmap {
struct LiveAnalytics;
struct SessionRefs;
}

namespace tarsel_panels {

using tarsel_sim::AplusSignal;
using gex_glowmap::LiveAnalytics;
using tarsel_sim::MagnetPick;
using gex_glowmap::SessionRefs;
using tarsel_sim::SimStats;
using gex_glowmap::GammaLevels;
using gex_glowmap::LadderData;

// ---- Colours and flag styles ----
namespace palette = gex_glowmap::palette;

struct FlagStyle {
    plotkit::Symbol symbol;
    double size;  // pixels
    const char* color;
};
const std::map<std::string, FlagStyle>& FLAG_STYLE();

inline constexpr double DAYS_PER_YEAR = 252.0;

// ---- Tooltip table ----
using deskkit::TipTable;

// The 29 texts of a process whose instrument code is `code` (it goes into the strip text).
TipTable build_tips(const std::string& code);
// The FEED row's help text, added at installation when absent.
const std::string& feed_tip();
// The guide overlay's rich text.
const std::string& GUIDE_TEXT();

// ---- Module frame ----
// "$" and the value rounded to whole units (ties to even) with comma groups: 999.5 -> "$1,000",
// -2500 -> "$-2,500". Throws std::invalid_argument on a value that is not finite.
std::string fallback_fmt_money(double v);
// TL_SOUND, default "1": exactly "1" turns the alert sounds on.
bool sound_on(const common::Env& env);

// What the window hands over, stored once by install; empty functions are "absent".
struct Slots {
    std::function<std::string(double)> _fmt_money = fallback_fmt_money;
    std::function<std::string(std::optional<double>, std::optional<double>)> _market_regime;
    std::function<std::optional<gex_glowmap::NewsRisk>()> _news_risk;
    std::shared_ptr<const event_clock::Calendar> _econ;
    std::function<void(const std::string&)> _ev;
};

// Everything the module holds from load on. The process has one (module_frame()); tests make
// their own.
struct Frame {
    Slots slots;
    std::filesystem::path DIR;
    std::filesystem::path STATS_JSON;
    bool SOUND_ON = true;
    TipTable TIP;
};
Frame make_frame(const common::Env& env, const std::string& code, const std::filesystem::path& data_dir);
// Built at first use from the process environment and the registry; throws when the registry
// cannot load.
Frame& module_frame();

// ---- Labels ----
using deskkit::_dot;
using deskkit::_lbl;
// A line label's options.
plotkit::LineLabel line_label(const QString& text, double position, const char* color, const QColor& fill);
}  // namespace tarsel_panels
