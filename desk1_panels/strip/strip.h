#pragma once
// The strip above the chart: the regime strip, the expected move and its band, the opening type,
// the regime ribbon and THE READ.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

// The analytics record the panels show: the window's latest, or while the feed is stale the one
// of its last live moment (the read line says the readings are held: they are). Null: none.
std::shared_ptr<const LiveAnalytics> shown_lv(const DockContext& cx, const StripState& strip);
// Places the +-1 sigma lines and band around anchor and shows them (the band stays hidden in
// focus mode).
void show_em_band(const DockContext& cx, StripState& strip, double anchor, double em);
inline constexpr const char* EM_STATE_FILE = data_files::EM_STATE_JSON;
inline constexpr const char* LAB_DB_FILE = data_files::GEX_LAB_DB;
// The prior regular session's close from the lab database's one-minute bars (the newest bar
// stamped before 06:25 of day, "%Y-%m-%d", whose time lies in 06:30..13:00); none on any failure.
std::optional<double> _db_prior_settle(const std::filesystem::path& dir, const std::string& day);
// The day's first five recorded ATM implied volatilities from 06:25 on, in time order, keeping
// those strictly inside (0.03, 1.0); empty on any failure.
std::vector<double> _db_open_ivs(const std::filesystem::path& dir, const std::string& day);
// Percentile (0..100) of total among the last 30 days' gamma totals, read at most every 600 s;
// none with fewer than 500 values, without a total or on any failure. Never throws.
std::optional<double> _gex_pctile(StripState& strip, const std::filesystem::path& dir, std::optional<double> total,
                                  double now);
// The opening half hour's verdict for the local date of now ("DRIVE ↑", "TEST+GO ↓", "BALANCE",
// "ROTATION" or "n/a"), announced once; none before 07:00, from 15:00 or without bars.
std::optional<std::string> _opening_type(const DockContext& cx, StripState& strip, double now);
// Where the opening announcement's alert row goes (the alert list by default); empty: no row.
std::function<void(const DockContext&, const std::string&)>& opening_alert_row();
// The gamma regime as vertical bands under the candles, at most every 2 s; L null: no levels.
void _regime_ribbon(const DockContext& cx, StripState& strip, const GammaLevels* L, double now);
inline constexpr std::size_t RIBBON_ITEMS = 40;
// The expected move as (anchor, one-sigma move); (none, none) until known.
using EmDay = std::pair<std::optional<double>, std::optional<double>>;
EmDay _em_day(const DockContext& cx, StripState& strip);
// The strip at the price px (the last close, or the tick's price).
void _update_strip(const DockContext& cx, StripState& strip, std::optional<double> px, bool force = false);
// The strip's timed draws come at most this often.
inline constexpr double STRIP_EVERY_S = 0.5;
// True when the strip's next timed draw is due at now.
bool strip_due(const StripState& strip, double now);
// _update_strip that, with take_reading, takes the pass's bias reading (the record the strip
// shows) before it draws, so the pass draws it once.
void draw_strip(const DockContext& cx, StripState& strip, std::optional<double> px, bool force, bool take_reading);
// The timed draw a tick left to the analytics pass (draw_owed) at the pass's price; nothing
// when none is owed.
void draw_owed_strip(const DockContext& cx, StripState& strip, double px);
// The analytics pass's bias reading for both its places: a reading the strip does not show yet
// redraws the strip at once.
void take_bias_reading(const DockContext& cx, StripState& strip);
// The strip's part of new session references: the expected-move band at em, as the pass found it.
void on_refs(const DockContext& cx, StripState& strip, const EmDay& em);
// The trust gate of one trust-ledger cell: none mutes it, "" voices it, " (collecting)" voices it
// as still collecting. Throws on a malformed ledger.
std::optional<std::string> _ok(const common::JsonValue& stats, const std::string& cell, int hard_n = 30);
// The read (THE READ line), the scenario dock's first stage.
void _update_read(const DockContext& cx, double px, const GammaLevels& L, const LiveAnalytics* lv, StripState& strip,
                  const AlertState& alerts);

}  // namespace tarsel_panels
