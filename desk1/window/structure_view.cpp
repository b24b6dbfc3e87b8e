// The structure layers (volume, VWAP, marks, sessions, zones, reversion, the bar volume log) in
// the structure pass's order, the volume axis fit, the trade tape and the heartbeat.
#include <fmt/format.h>

#include "desk1/chart/chart.h"
#include "desk1/events.h"
#include "desk1/module.h"
#include "desk1/window/chart_view.h"
#include "desk1/window/glowmap.h"
#include "registry/data_files.h"

namespace gex_glowmap {

namespace {

BarsView view_of(const BarArray& a) { return {a.data, a.cols}; }

// A null pointer and an array of zero rows both count as no bars, so after a true result a caller
// may read row rows() - 1.
bool has_bars(const CandleState& c) { return c.ohlc && c.ohlc->rows() > 0; }

}  // namespace

void Glowmap::_structure() {
    if (!has_bars(candles)) return;
    const auto r = structure_pass(view_of(*candles.ohlc), candles._tf);
    if (!r) return;
    apply_volume_bars(*frame.vol_item, *r);
    // The volume bars are stored before the fit, because _fit_vol_y takes them from chart_draw and
    // would otherwise scale the axis to the bars of the previous pass.
    chart_draw._vol_xy = r->vol;
    _fit_vol_y();
    try {
        _draw_sessions();
    } catch (...) {
        // the markers' failures never stop the pass
    }
    apply_vwap(*overlays.vwap, overlays.vwap_bands, *r);
    apply_rejections(*overlays.rej, *r);
    _reaction_zones(r->rprices, r->avg);
    // With source "quantower" the bar log is left out of the pass; _live_tape writes recent prints
    // to the same tape.log widget.
    if (seams_.source != "quantower") _update_log();
    _compute_reversion();  // reads the VWAP just drawn
}

void Glowmap::_fit_vol_y() {
    // A null pointer stands for no volume bars yet, the state until a structure pass has
    // succeeded.
    apply_vol_fit(*frame.p, *frame.pv, chart_draw._vol_xy ? &*chart_draw._vol_xy : nullptr);
}

void Glowmap::_draw_sessions() {
    std::optional<BarsView> bars;
    if (candles.ohlc) bars = view_of(*candles.ohlc);
    apply_sessions(overlays.sess_lines, session_marks(candles._focus_mode, bars, candles._real_ts.get(), ET()));
}

void Glowmap::_reaction_zones(const std::vector<double>& rprices, double avg) {
    apply_reaction_zones(overlays.zones, reaction_zones(rprices, avg, candles._focus_mode));
}

void Glowmap::_update_log() {
    if (candles.ohlc) run_bar_log(*tape.log, view_of(*candles.ohlc), analytics._last_log_t);
}

void Glowmap::_compute_reversion() {
    RevSources s;
    s.have_bars = has_bars(candles);
    // Column 4 of a bar row is its close, so the price is the newest close. Without bars s.price
    // keeps its default and have_bars is false.
    if (s.have_bars) s.price = candles.ohlc->at(candles.ohlc->rows() - 1, 4);
    if (gamma.levels) {
        const GammaLevels& l = *gamma.levels;
        s.have_levels = true;
        s.near_cw = l.near_cw;
        s.near_pw = l.near_pw;
        s.call_wall = l.call_wall;
        s.put_wall = l.put_wall;
        s.hvl = l.hvl;
        s.flip = l.flip;
        s.call_wall_2 = l.call_wall_2;
        s.put_wall_2 = l.put_wall_2;
    }
    // The VWAP is read back from the drawn curve, not computed again. That is why _structure calls
    // apply_vwap earlier in the pass.
    s.vwap = vwap_last(*overlays.vwap);
    if (analytics.refs) {
        const SessionRefs& r = *analytics.refs;
        s.pdh = r.pdh;
        s.pdl = r.pdl;
        s.onh = r.onh;
        s.onl = r.onl;
        s.settle = r.settle;
        s.wk_open = r.wk_open;
    }
    const RevPass pass = compute_reversion(s);
    // A new immutable object replaces the old one on each pass, so a PanelView taken earlier keeps
    // the zones it was given.
    analytics._rev_zones = std::make_shared<const RevZones>(pass.zones);
    apply_reversion(*overlays.rev_lines.at("down"), *overlays.rev_lines.at("up"), pass);
}

void Glowmap::_live_tape(double) {
    const Settings& s = settings();
    run_live_tape(*tape.log, chart_draw.tape, seams_.clock->monotonic(), seams_.recent_prints,
                  TapeSettings{s.TAPE_MIN_LOTS, s.TAPE_BIG_LOTS});
}

void Glowmap::_write_status() {
    // The writer is made once, so the file name is fixed by the first call. An empty sim gives
    // bot_status.json, and a sim of "abc" gives bot_status_abc.json.
    if (!chart_draw.status) {
        const std::string sfx = seams_.sim.empty() ? "" : "_" + seams_.sim;
        chart_draw.status = std::make_unique<StatusWriter>(
            seams_.data_dir / fmt::format("bot_status{}.json", sfx), *seams_.clock, StatusWriter::Writer{},
            [log = seams_.data_dir / data_files::DESK1_EVENTS_LOG, c = seams_.clock](const std::string& line) {
                _ev(log, line, *c);
            });
    }
    // Price and regime stay empty unless there are bars and levels, so the heartbeat is also
    // written before either has arrived.
    StatusInputs in{seams_.feed_age, seams_.book_age, std::nullopt, std::nullopt};
    if (has_bars(candles)) in.px = candles.ohlc->at(candles.ohlc->rows() - 1, 4);
    if (gamma.levels) in.regime = gamma.levels->regime;
    chart_draw.status->write_status(in);
}

}  // namespace gex_glowmap
