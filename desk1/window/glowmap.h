#pragma once
// Desk 1's main window, Glowmap: the price and volume plots with their layers and overlays, the
// order-flow tape, the footer, the crosshair, and the record through which the rest of desk 1
// (chart drawing, book readout, live analytics, panel suite, simulator) shares state. Its
// behaviour lives in topic files beside this header.
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk1/window/items.h"
#include "desk1/window/panel_port.h"
#include "desk1/window/seams.h"
#include "desk1/window/state.h"

class QKeyEvent;
class QCloseEvent;
class QListWidget;
class QTimer;

namespace gex_glowmap {

// GexStore, InputAudit, TideFlow and Worker are declared by seams.h.
class Glowmap : public QMainWindow {
public:
    explicit Glowmap(GlowmapSeams seams = default_seams());
    ~Glowmap() override;

    // ---- The window record, by topic ----
    FrameItems frame;        // glw, p, pv, _time_axis, vol_item, _zoom_timer
    LayerItems layers;       // img, candles, liq_img, liq_labels
    OverlayItems overlays;   // vwap, vwap_bands, rej, zones, reflines, walls, rev_lines, sess_lines
    CrossItems cross;        // vLine, hLine, cross_lbl, _proxy
    TapeItems tape;          // banner, log

    GammaState gamma;
    CandleState candles;
    BookState book;
    AnalyticsState analytics;
    ChartDrawState chart_draw;

    // Companions, settled once at construction.
    std::unique_ptr<gex_store::LabWriter> db;  // the lab database's writer thread
    std::unique_ptr<input_audit::InputAudit> integ;
    std::unique_ptr<tide_flow::TideFlow> tide;
    QTimer* _integ_beat = nullptr;
    // The lab-writer claim another desk 1 held at the start: no rows are recorded while it waits.
    struct LedgerClaim {
        bool waiting = false;
        QTimer* retry = nullptr;
    } ledger;
    Worker* worker = nullptr;  // owned by the window while it is stopped; see closeEvent

    bool SHOW_LIQ = true;  // the liquidity layer; key L inverts it

    // Connects the worker's seven signals to the slots (the constructor does it for its own
    // worker, then starts it).
    void connect_worker(Worker& w);

    const GlowmapSeams& seams() const { return seams_; }
    PanelSuite* panels() const { return panels_.get(); }
    // What the panels read of the state the window keeps as its own (state.h).
    PanelView panel_view() const {
        return {analytics._last_lv, analytics._integ_chips, analytics._t2sig, analytics._rev_zones,
                book._dom, candles._real_ts, candles._focus_mode, gamma.levels, gamma.ladder_data, gamma.ladder_build, candles.ohlc,
                chart::_px_of(candles.ohlc.get()), analytics.refs, frame.p, tape.log, tide.get(), db.get(),
                !ledger.waiting};
    }
    // The suite is there and its installation built the panels.
    bool panels_live() const { return panels_ && panels_->installed(); }

    // ---- Slots of the worker's signals ----
    void on_gamma(std::shared_ptr<const GammaFrame> frame);
    void on_candles(std::shared_ptr<const BarArray> bars);
    void on_refs(std::shared_ptr<const SessionRefs> refs);
    void on_tick(double px, double epoch);
    void on_price_live(double px, double epoch);
    void on_dom(bridge_feed::BookSide bids, bridge_feed::BookSide asks, bool crossed = false);
    void on_status(const std::string& msg);

    // ---- Keys and views ----
    void set_tf(int k);
    void _toggle_focus();
    void reset_view();
    void set_follow(bool on);

    // ---- Footer and crosshair ----
    void _banner(double last);
    void _banner_soon(double last);
    void on_mouse(QPointF scene_pos);

    // ---- Operations filled by the drawing, book and analytics code ----
    void _draw_candles();
    void _structure();
    void _rebuild();
    void _place_bg();
    void _maybe_init_view();
    void _follow_view();
    void _on_zoom_settle();
    void _draw_liquidity();
    void _draw_dom();
    void _fill_through(double px);
    void _fit_vol_y();
    void _draw_sessions();
    void _reaction_zones(const std::vector<double>& rprices, double avg);
    void _update_log();
    void _compute_reversion();
    void _live_tape(double px);
    void _write_status();
    void _compute_analytics(double px, double epoch);
    // The integrity chips and the FEED row from the GUI beat while no analytics pass scores them
    // (no usable price yet, no gamma levels): a feed refused from its first line is told too.
    void _feed_beat();

    // The opacity of the gamma background for the current mode and liquidity layer.
    double bg_opacity() const;

    // Whether key is one of the desk's keys (the ones the window takes from a focused child).
    static bool is_desk_key(int key);
    // Whether a key came without Shift, Ctrl, Alt or Meta: only such keys are the desk's.
    static bool is_bare(Qt::KeyboardModifiers mods);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct DeskKey;
    static const std::vector<DeskKey>& desk_keys();
    void build_frame();
    void build_layers();
    void build_overlays();
    void build_session_lines();
    void build_crosshair();
    void build_footer();
    void build_tape();
    void attach_companions();
    void open_ledger();
    void retry_ledger();
    void start_worker();

    GlowmapSeams seams_;
    std::unique_ptr<PanelSuite> panels_;
    std::unique_ptr<book::LiqSaver> liq_saver_;
};

// For deskkit::finish_desk after the event loop: whether the worker's thread or slow loop still
// runs (a stage blocked in a download, say), and the worker's deletion before the window goes.
bool worker_still_running(Glowmap& win);
void release_worker(Glowmap& win);

}  // namespace gex_glowmap
