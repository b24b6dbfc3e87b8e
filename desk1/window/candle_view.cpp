// The candle history, the candle path, the first view and the per-tick path.

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "common/clock.h"
#include "common/errors.h"
#include "common/file_open.h"
#include "desk1/candles.h"
#include "desk1/chart/chart_core.h"
#include "desk1/settings.h"
#include "desk1/time_axis.h"
#include "desk1/window/gamma_view.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "feed/measures/price_rules.h"

namespace gex_glowmap {

namespace {

// A relative name, so the report lands in the process's current directory.
constexpr const char* CRASH_LOG = "tick_crash.log";

bool bridge(const GlowmapSeams& s) { return s.source == "quantower"; }

void probe(const Glowmap& w, const char* op) {
    if (w.seams().probe) w.seams().probe(op);
}

// Appends one report; a file that cannot be opened or written loses it silently.
void crash_report(const common::Clock& clock, const std::string& what) noexcept {
    try {
        std::string text = common::local_hms(clock.now()) + " _compute_analytics CRASH\n" + what;
        // Ends the text with exactly one added newline if it lacks one; the next line then adds
        // the blank line between reports.
        if (text.empty() || text.back() != '\n') text += '\n';
        text += '\n';
        if (std::FILE* f = common::open_file(CRASH_LOG, common::OpenMode::append)) {
            (void)std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    } catch (...) {
    }
}

// Adds up the sizes of prints from lo up to but not including hi, so a print exactly on a bar
// boundary counts for the later bar alone. Without hi the range is open at the end.
double sum_sizes(const std::vector<bridge_feed::PrintTuple>& prints, double lo, std::optional<double> hi) {
    double v = 0.0;
    for (const auto& p : prints)
        if (p.t >= lo && (!hi || p.t < *hi)) v += p.size;
    return v;
}

}  // namespace

std::shared_ptr<const BarArray> _tf_agg(const Glowmap& w, std::shared_ptr<const BarArray> o) {
    const int kk = chart::tf_k(w.candles._tf);
    if (kk <= 1 || !o || o->rows() < 2) return o;
    const std::size_t m = o->rows();
    const std::size_t R = w.candles.ohlc ? w.candles.ohlc->rows() : m;
    // The rows are taken to be the tail of the history, and s0 is the index of their first row in
    // it: 300 rows of 1000 give 700. Grouping can so be counted from the start of the history, not
    // of the tail.
    const std::size_t s0 = R > m ? R - m : 0;
    return std::make_shared<const BarArray>(chart::tf_agg(o->data.data(), m, o->cols, kk, s0));
}

void Glowmap::on_candles(std::shared_ptr<const BarArray> bars) {
    // Other sources deliver complete histories, so each array replaces the last as it is. Clearing
    // _own_ohlc marks it as received, and own_bars copies it before a tick changes it.
    if (!bridge(seams_)) {
        candles.ohlc = std::move(bars);
        candles._own_ohlc.reset();
        _rebuild();
        return;
    }
    if (!bars || bars->rows() == 0) return;
    const std::size_t n = bars->rows();
    const int cols = bars->cols;
    if (cols < 6) throw std::invalid_argument("bar rows of fewer than six numbers");
    if (candles._ohlc_init) {
        const double inc_end = cols > 6 ? bars->at(n - 1, 6) : 0.0;
        // Once loaded, the window extends its bars from ticks, and a new history would discard
        // them. It is accepted only if the loaded one was stale and the new one ends at least 120
        // s later: after an end at 1,000,000 one ending at 1,000,120 is taken, 1,000,119 is not.
        // Six-column bars have no real end time and cause no reload.
        const bool reload = candles._hist_stale && inc_end != 0.0 && inc_end >= candles._hist_end_rt + 120.0;
        if (!reload) return;
    }
    // The window keeps six columns and moves the real times to a list of their own, one per row.
    auto arr = std::make_shared<BarArray>();
    arr->cols = 6;
    arr->data.resize(n * 6);
    auto rts = std::make_shared<std::vector<double>>(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 6; ++c) arr->data[i * 6 + static_cast<std::size_t>(c)] = bars->at(i, c);
        (*rts)[i] = bars->real_time(i);
    }
    const double now = seams_.clock->now();
    const long long minute = static_cast<long long>(std::floor(now / BAR_SEC));
    const double base = static_cast<double>(static_cast<long long>(std::floor(now)) / BAR_SEC * BAR_SEC);
    // Column 0 is rewritten as an unbroken grid that ends at the current bar: three rows get base
    // - 2, base - 1 and base, counted in bars.
    for (std::size_t i = 0; i < n; ++i) arr->data[i * 6] = base - static_cast<double>(n - 1 - i) * BAR_SEC;

    candles.ohlc = arr;
    // Both pointers share one array, so own_bars sees it as the window's own and changes it
    // without a copy.
    candles._own_ohlc = arr;
    candles._real_ts = rts;
    candles._own_real_ts = rts;
    candles._cur_min = minute;
    candles._hist_end_rt = rts->back();
    candles._hist_stale = (now - candles._hist_end_rt) > 150.0;
    // The next tick then opens a new row and leaves the last bar of the history as it was
    // delivered.
    candles._live_started = false;
    candles._ohlc_init = true;
    _rebuild();
}

void Glowmap::_draw_candles() {
    const std::shared_ptr<const BarArray> o = candles.ohlc;
    if (!o || o->rows() == 0) return;
    if (o->cols < 5) throw std::invalid_argument("bar rows of fewer than five numbers");
    const std::size_t n = o->rows();
    const int k = chart::tf_k(candles._tf);
    // With the same row count and timeframe only the last candle can have changed, so it alone is
    // updated. This path is not throttled.
    if (static_cast<long long>(n) == candles._drawn_n && k == candles._drawn_tf) {
        const std::array<double, 5> row = chart::forming_candle(*o, k);
        layers.candles->live(row);
        _follow_view();
        return;
    }
    const double now = seams_.clock->monotonic();
    // Returns before the drawn count is noted, so a new bar held back here still counts as undrawn
    // and the next call tries again.
    if (now - candles._drawn_t < DRAW_THROTTLE) return;
    candles._drawn_n = static_cast<int>(n);
    candles._drawn_t = now;
    candles._drawn_tf = k;

    const auto cols = static_cast<std::size_t>(o->cols);
    // k raw bars make one candle, so k times as many are needed to fill the chart.
    const std::size_t want = static_cast<std::size_t>(DRAW_BARS) * static_cast<std::size_t>(k);
    const std::size_t take = std::min(n, want);
    const std::size_t start = n - take;
    const double* first = o->data.data() + start * cols;
    BarArray agg;
    const BarArray* rows = nullptr;
    if (k > 1 && take >= 2) {
        agg = chart::tf_agg(first, take, o->cols, k, start);
        rows = &agg;
    }
    // src points into either agg or the array held by o; both live until the rows have been copied
    // to out.
    const double* src = rows ? rows->data.data() : first;
    const std::size_t src_rows = rows ? rows->rows() : take;
    const std::size_t src_cols = rows ? static_cast<std::size_t>(rows->cols) : cols;
    const std::size_t keep = std::min(src_rows, static_cast<std::size_t>(DRAW_BARS));
    std::vector<CandleRow> out(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        const double* r = src + (src_rows - keep + i) * src_cols;
        out[i] = {r[0], r[1], r[2], r[3], r[4], 0.0};
    }
    probe(*this, "Candles::set");
    layers.candles->set(std::move(out));

    const auto& rt = candles._real_ts;
    // Grid x and real time are paired by row, so lists of different length are not mapped and the
    // axis keeps its previous map.
    if (rt && rt->size() == n) {
        const std::size_t nm = std::min(n, static_cast<std::size_t>(DRAW_BARS));
        std::vector<double> gx(nm);
        for (std::size_t i = 0; i < nm; ++i) gx[i] = o->at(n - nm + i, 0);
        frame._time_axis->set_map(gx, std::span<const double>(rt->data() + (n - nm), nm));
    }
    // The first view has to be set before the view can follow, since _follow_view does nothing
    // until _inited is true.
    _maybe_init_view();
    _follow_view();
    _place_bg();
}

void Glowmap::_rebuild() {
    _draw_candles();
    probe(*this, "_structure");
    _structure();
    const auto& o = candles.ohlc;
    if (o && o->rows() > 0) {
        probe(*this, "_banner");
        _banner(o->at(o->rows() - 1, 4));
    }
}

void Glowmap::_maybe_init_view() {
    if (candles._inited || !candles.ohlc) return;
    const std::optional<chart::ViewRange> v = chart::first_view(*candles.ohlc, INIT_VIEW_BARS);
    if (!v) return;
    frame.p->set_x_range(v->x0, v->x1, 0.0);
    frame.p->set_y_range(v->y0, v->y1, 0.0);
    // Set only after a view was found, so bars that give none leave the first view to a later
    // redraw.
    candles._inited = true;
}

void Glowmap::_follow_view() {
    if (!candles.follow || !candles._inited || !candles.ohlc) return;
    const plotkit::Span x = frame.p->x_range();
    const plotkit::Span y = frame.p->y_range();
    const std::optional<chart::ViewRange> v = chart::follow_view(*candles.ohlc, {x.lo, x.hi, y.lo, y.hi});
    if (!v) return;
    frame.p->set_x_range(v->x0, v->x1, 0.0);
    frame.p->set_y_range(v->y0, v->y1, 0.0);
}

namespace {

// The bars the tick path may change in place: the window's own, or a copy of a received array.
BarArray& own_bars(CandleState& c) {
    // Received arrays are shared and constant. The first change copies the array and makes the
    // copy current; other holders keep the unchanged one, and later changes go straight to the
    // copy.
    if (c._own_ohlc.get() != c.ohlc.get()) {
        c._own_ohlc = std::make_shared<BarArray>(*c.ohlc);
        c.ohlc = c._own_ohlc;
    }
    return *c._own_ohlc;
}

void append_real_time(CandleState& c, double t) {
    // Without real times there is nothing to extend. Otherwise open_row adds one entry per new
    // row, which keeps the list as long as the bars; _draw_candles relies on that.
    if (!c._real_ts) return;
    if (c._own_real_ts.get() != c._real_ts.get()) {
        c._own_real_ts = std::make_shared<std::vector<double>>(*c._real_ts);
        c._real_ts = c._own_real_ts;
    }
    c._own_real_ts->push_back(t);
}

double& cell(BarArray& o, std::size_t row, int col) {
    return o.data[row * static_cast<std::size_t>(o.cols) + static_cast<std::size_t>(col)];
}

// The bad-print reference: the last accepted price, else the last close.
double reference(const CandleState& c) {
    if (c._last_good_px && *c._last_good_px != 0.0) return *c._last_good_px;
    return c.ohlc->at(c.ohlc->rows() - 1, 4);
}

void open_row(CandleState& c, double px, long long m) {
    BarArray& o = own_bars(c);
    // The new x is one bar after the last one, whatever the tick's own time, so a pause leaves no
    // gap on the chart. With 60 s bars, a last x of 1200 and a tick in minute 30, x is 1260 and
    // the real time 1800. It is read before the insert, which may move the data.
    const double x = o.at(o.rows() - 1, 0) + BAR_SEC;
    o.data.insert(o.data.end(), {x, px, px, px, px, 0.0});
    // Columns past the sixth get the real open time, so the row has its full width and the rows
    // after it stay aligned.
    for (int extra = 6; extra < o.cols; ++extra) o.data.push_back(static_cast<double>(m * BAR_SEC));
    append_real_time(c, static_cast<double>(m * BAR_SEC));
}

void update_row(CandleState& c, double px) {
    BarArray& o = own_bars(c);
    const std::size_t last = o.rows() - 1;
    cell(o, last, 4) = px;
    if (px > o.at(last, 2)) cell(o, last, 2) = px;
    if (px < o.at(last, 3)) cell(o, last, 3) = px;
}

}  // namespace

void Glowmap::on_price_live(double px, double) {
    // Moves the running bar between ticks. It opens no row and leaves the accepted price and the
    // reject count to on_tick.
    if (!candles.ohlc || candles.ohlc->rows() == 0 || candles.ohlc->cols < 6) return;
    // Until the first tick the last row belongs to the delivered history and must not be changed.
    if (!candles._live_started) return;
    if (bridge_feed::bad_print(px, reference(candles))) return;
    update_row(candles, px);
    // A failing redraw must not leave the slot; the next price draws again.
    quietly([&] { _draw_candles(); });
}

void Glowmap::on_tick(double px, double t) {
    // An array without rows has no reference and no row to continue.
    if (!candles.ohlc || candles.ohlc->rows() == 0) return;
    if (candles.ohlc->cols < 6) throw std::invalid_argument("bar rows of fewer than six numbers");
    CandleState& c = candles;
    // A refused price ends the tick here: no bar, drawing or analytics sees it. The reject count
    // is kept in the window's state, so it carries over from tick to tick.
    if (!bridge_feed::take_price(px, reference(c), c._px_rejects)) return;
    c._last_good_px = px;
    const long long m = static_cast<long long>(std::floor(t / BAR_SEC));
    // Still unset when the history came from a source other than the bridge, whose branch in
    // on_candles sets it.
    if (!c._cur_min) c._cur_min = m;

    if (!c._live_started) {
        c._live_started = true;
        c._cur_min = m;
        open_row(c, px, m);
    } else if (m > *c._cur_min) {
        // Gives the closing bar its final volume. This has to happen before _cur_min moves on and
        // open_row adds a row, because the last row is still the closing one. With 60 s bars,
        // going from minute 10 to 11 sums the prints from 600 up to 660.
        if (bridge(seams_)) {
            quietly([&] {
                const double lo = static_cast<double>(*c._cur_min * BAR_SEC);
                const double hi = static_cast<double>(m * BAR_SEC);
                const double v = sum_sizes(seams_.recent_prints(125.0), lo, hi);
                BarArray& o = own_bars(c);
                cell(o, o.rows() - 1, 5) = v;
            });
        }
        c._cur_min = m;
        open_row(c, px, m);
    } else {
        // A tick stamped earlier than the current bar also lands here and changes the current bar,
        // not an old one.
        update_row(c, px);
    }

    const double now = seams_.clock->monotonic();
    if (bridge(seams_) && now - c._vol_t > 1.0) {
        c._vol_t = now;
        quietly([&] {
            const double since = static_cast<double>(*c._cur_min * BAR_SEC);
            // The volume is counted afresh from the bar's start and replaces the old value, so no
            // print is counted twice. The check above limits this to about once a second.
            const double v = sum_sizes(seams_.recent_prints(61.0), since, std::nullopt);
            BarArray& o = own_bars(c);
            cell(o, o.rows() - 1, 5) = v;
        });
    }
    probe(*this, "_draw_candles");
    _draw_candles();
    if (SHOW_LIQ) {
        probe(*this, "_fill_through");
        _fill_through(px);
    }
    // The clock is read again because the drawing above took time; the structure is redone at most
    // every 1.5 s.
    const double now2 = seams_.clock->monotonic();
    if (now2 - c._last_struct > 1.5) {
        probe(*this, "_structure");
        _structure();
        c._last_struct = now2;
    }
    if (bridge(seams_)) quietly([&] {
            probe(*this, "_live_tape");
            _live_tape(px);
        });
    probe(*this, "_banner");
    _banner_soon(px);
    if (panels_live()) quietly([&] { panels_->on_tick(*this, panel_view(), px); });
    // A failed pass is written to the crash log and goes no further, so the status below is still
    // written for this tick.
    try {
        probe(*this, "_compute_analytics");
        _compute_analytics(px, t);
    } catch (const std::exception& e) {
        crash_report(*seams_.clock, common::describe(e) + "\n");
    } catch (...) {
        crash_report(*seams_.clock, "unknown failure: no message\n");
    }
    probe(*this, "_write_status");
    _write_status();
}

}  // namespace gex_glowmap
