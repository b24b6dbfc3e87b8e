#pragma once
// Desk 2's engine room, free of Qt: every engine of the flow desk, the state its stages hand to
// each other, the fast loop that feeds the book engines and the staged slow loop that does the
// rest and publishes each result through the sink. FlowWorker wraps it in a QThread.
//
// Threads: run() is the fast loop (the worker's thread); it starts the slow loop on a
// std::thread. Only the order-flow, micro-price and sweep engines are touched by both (each
// locks itself); every other engine and state field belongs to the slow thread. stop() and the
// integrity heartbeat come from the GUI thread. Intervals and throttles run on the clock's
// monotonic time; the `now` handed to engines and stages is wall time.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/json.h"
#include "desk2/flow/records.h"
#include "desk2/flow/settings.h"
#include "engines/reject_stats/reject_stats.h"
#include "feed/bridge_feed.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace tarsel2 {

// Where each signal's record goes; an empty entry drops it. Called on the slow thread.
struct Sink {
    std::function<void(std::shared_ptr<const SeriesPayload>)> seriesReady;
    std::function<void(std::shared_ptr<const MetersPayload>)> metersReady;
    std::function<void(std::shared_ptr<const VolSnapshot>)> volReady;
    std::function<void(std::shared_ptr<const ForecastSnapshot>)> forecastReady;
    std::function<void(std::shared_ptr<const BoardSnapshot>)> barrierReady;
    std::function<void(std::shared_ptr<const PlaybookResult>)> playbookReady;
    std::function<void(std::shared_ptr<const TrustStats>)> trustReady;
    std::function<void(std::shared_ptr<const StripPayload>)> stripReady;
    std::function<void(std::shared_ptr<const TouchMarks>)> touchMarks;
};

// What the engine room reads the world through. Empty entries take the process-wide ones.
struct CoreSeams {
    bridge_feed::Client* client = nullptr;
    const common::Clock* clock = nullptr;
    std::optional<touch_odds::Settings> odds;           // default: on the settings' DIR
    std::optional<reject_stats::Settings> thresholds;   // default: reject_stats::settings()
    std::optional<due_flows::Frame> frame;              // default: due_flows::Frame::process()
    due_flows::HistorySource cta_history;               // default: the daily-history download
    std::optional<surface_watch::EtClock> et;           // default: the clock in New York time
    common::FileWriter status_writer;                   // default: common::atomic_write
};

// The fast loop's two timers (monotonic seconds; absent until first set).
struct FastTimers {
    std::optional<double> last_sweep;
    std::optional<double> last_rest;
    std::optional<double> last_held;  // the last strip the fast loop sent for a stage that does not finish
};

// The engines, in construction order.
struct FlowEngines {
    FlowEngines(const common::Clock& clock, bridge_feed::Client& client, const due_flows::Frame& frame,
                due_flows::HistorySource cta_history, std::filesystem::path lab_db, surface_watch::EtClock et,
                const reject_stats::Settings& thresholds, touch_odds::OddsCache& odds_cache,
                touch_odds::Settings odds, input_audit::Log log);

    microflow::OFIEngine ofi;
    microflow::Microprice micro;
    microflow::KyleLambda kyle;
    microflow::VPIN vpin;
    microflow::HawkesMeter hawkes;
    microflow::SweepResiliency resil;
    due_flows::EODForecast eod;
    due_flows::CTAProxy cta;
    due_flows::VolControl volctl;
    std::unique_ptr<surface_watch::FixedStrike> fixed;  // made by run()
    surface_watch::SpotVolBeta svb;
    surface_watch::HARRV har;
    touch_odds::BarrierBoard board;
    touch_odds::Playbook play;
    tide_flow::TideFlow tide;
    input_audit::InputAudit integ;
};

// What each stage last produced for the others (slow thread only).
struct StageHandoff {
    std::vector<input_audit::IntegrityChip> integ_chips;
    std::string book_flag;  // the book rule's flag at the last integrity pass
    std::optional<touch_odds::BarrierLevels> levels;
    touch_odds::LevelSource lv_src = touch_odds::LevelSource::STALE;
    surface_watch::IvGrid grid;
    std::optional<double> atm;
    std::optional<double> atm_blend;
    VolSnapshot vol_snap;
    ForecastSnapshot fc_snap;
    PlaybookResult play_snap;
    BoardSnapshot board_snap;
    std::shared_ptr<const common::JsonDocument> trust_file;  // the scorer's file, by modification time
};

// The rings and the bar cache the stages keep (slow thread only).
struct StageSeries {
    static constexpr std::size_t PX_HIST_CAP = 1800;
    static constexpr std::size_t MARKS_CAP = 80;
    std::deque<PxSample> px_hist;
    std::deque<TouchMark> marks;
    std::vector<bridge_feed::TimedBar> tb_cache;
    bool bars_boot = false;
};

// The passes counted, atomic because the GUI thread reads them.
struct PassCounters {
    std::atomic<std::int64_t> ticks{0};        // fast passes counted
    std::atomic<std::int64_t> ledger_rows{0};  // minute rows handed to the ledger
};

// The slow loop's own stamps, monotonic seconds.
struct StageTimers {
    std::optional<double> board_t;        // start of the last board pass
    std::map<std::string, double> err_t;  // each stage's last error line
    std::optional<double> px_mono;        // the newest price sample
};

class FlowCore {
public:
    using StageFn = std::function<void(double now)>;
    struct Stage {
        std::string key;
        double period = 0.0;
        StageFn fn;
    };

    FlowCore(Settings settings, tarsel2_db::T2Sink& db, CoreSeams seams = {}, Sink sink = {});
    // Clears the run flag and joins the slow thread if it still runs (tests tear down this way;
    // the desk never frees its worker).
    virtual ~FlowCore();
    FlowCore(const FlowCore&) = delete;
    FlowCore& operator=(const FlowCore&) = delete;

    const Settings settings;

    // ---- lifecycle --------------------------------------------------------------------------
    // The worker thread's body: start-up, then the fast loop until the run flag is cleared.
    void run();
    // Clears the run flag, waits up to 2 s for the slow thread, then (not under NO_LOG) writes
    // the final checkpoint only when it has ended; a thread outliving the wait is let go.
    void stop();
    bool running() const { return run_flag.load(); }
    // True while a slow-loop thread started by run() has not finished its body (also once let go).
    bool slow_running();

    // One fast-loop pass; returns the milliseconds to sleep after it.
    int fast_pass(FastTimers& timers);

    // ---- slow loop --------------------------------------------------------------------------
    void _slow_loop();
    // One pass over the stage table with the loop's stamps (monotonic start times), no sleep.
    void slow_pass(std::vector<std::optional<double>>& last);
    // Runs stage i when due; a failure goes to _err.
    void _do(std::size_t i, std::vector<std::optional<double>>& last);
    // The stage's error line, at most once per 300 s per stage.
    void _err(const std::string& key, const std::exception_ptr& e);
    // Runs in a row after which a failing stage shows on the strip.
    static constexpr int FAILING_RUNS = 2;
    // Keys of the stages whose last FAILING_RUNS runs all failed, in table order (slow thread).
    std::vector<std::string> failing_stages() const;
    // A stage is slow once it has run this long, or twice its period when that comes first.
    static constexpr double SLOW_STAGE_S = 30.0;
    static double slow_after(double period) { return std::min(SLOW_STAGE_S, 2.0 * period); }
    // The key of the stage still running at slow_after(its period) or more of real time; empty
    // when none (any thread).
    std::vector<std::string> slow_stages() const;
    // Whether a stage has held the slow thread for a second or more of real time (any thread).
    bool slow_thread_held() const;
    const std::vector<Stage>& stages() const { return stages_; }
    // Replaces one stage's operation (tests, and the later stages' owners).
    void set_stage(const std::string& key, StageFn fn);

    // ---- stages -----------------------------------------------------------------------------
    // The live price the stages use: the client's, unless the bad-print rule both desks share
    // refuses it against the last believed price (else the last bar's close). A price polled
    // again unchanged is judged once, so one lone quote never counts as a run of refusals.
    std::optional<double> _price();
    void _tick_1s(double now);
    void _emit_fast(double now);
    void _tick_bars(double now);
    void _load_trust();
    // Zero-rate Black-Scholes deltas of the grid's keys, handed to the bridge client's delta map
    // when at least one could be computed; a bad key drops alone.
    void _push_deltas(const surface_watch::IvGrid& grid, double s0);
    // The playbook's volatility ratio: the population deviation of the last 30 completed
    // one-minute log returns, annualised, over the term-blended ATM volatility; none without
    // a positive blend, 10 cached bars or positive closes.
    std::optional<double> _vrp_mirror() const;
    // The heartbeat from the current readings.
    StatusHeartbeat status_now();
    // Writes the heartbeat to STATUS_JSON (one retry after 0.1 s on a refused replacement);
    // every failure is dropped and the previous file stays.
    void _write_status();
    // The volatility stage: the grid, the delta push, the front ATM volatility, the surface
    // engines and VRP2, emitted as one record.
    void _tick_5s(double now);
    // The minute stage: level source, board view, forecasts, ATM blend, playbook, ledger row and
    // both state files. Steps 1-14 are unguarded: a failure skips the rest of that minute.
    void _tick_60s(double now);
    // The level fallback: the levels recomputed from the live chain, or none with the reason.
    std::pair<std::optional<touch_odds::BarrierLevels>, std::optional<std::string>> _own_levels();
    // The minute row from what the engines and stages hold, handed to the ledger.
    tarsel_sqlite::Record ledger_record(double px, std::optional<double> vrp2);
    void _ledger_row(double px, std::optional<double> vrp2);

    // ---- events -----------------------------------------------------------------------------
    // One events-log line; never throws.
    void _ev(const std::string& msg) const;
    // A write of one of the desk's own files: its first failure (a directory holding the file's name,
    // a full disk) is one events-log line, repeats are not, and a success re-arms the line.
    void _own_write(common::WriteFailureOnce& note, const std::filesystem::path& path, const std::function<void()>& write);
    // One flow event in the ledger, then its events-log line; nothing under NO_LOG.
    void _log_event(const touch_odds::BarrierEvent& e);
    void _log_event(const microflow::SweepEvent& e);

    // ---- engine-state files (never under NO_LOG) -------------------------------------------
    EngineCheckpoint engine_checkpoint() const;
    // Reads t2_engines.json at start: each engine decides on its own record, the price samples
    // come back when the file is at most 2700 s old; the first error ends the read silently.
    void _restore_checkpoint();
    // Writes t2_engines.json; failures leave the previous file.
    void _write_checkpoint();
    // Writes vpin_state.json once the engine has a bucket size; failures leave the previous file.
    void _write_vpin_state();

    bridge_feed::Client& client() { return client_; }
    const common::Clock& clock() const { return clock_; }
    touch_odds::OddsCache& odds_cache() { return odds_cache_; }
    Sink sink;

private:
    bridge_feed::Client& client_;
    const common::Clock& clock_;
    touch_odds::Settings odds_settings_;
    reject_stats::Settings thresholds_;
    due_flows::Frame frame_;
    surface_watch::EtClock et_;
    common::FileWriter status_writer_;
    touch_odds::OddsCache odds_cache_;

public:
    std::atomic<bool> run_flag{true};
    tarsel2_db::T2Sink& db;

    FlowEngines eng;
    StageHandoff handoff;
    StageSeries series;
    PassCounters counts;

    const StageTimers& timers() const { return timers_; }

protected:
    // The fast loop's two bridge reads (tests make them fail).
    virtual std::optional<double> read_price();
    virtual bridge_feed::BookLadder read_book();
    // The feed age the meters carry and the order flow the playbook reads (tests make them fail).
    virtual std::optional<double> read_feed_age();
    virtual std::optional<bridge_feed::BarFlow> read_flow(int window);

private:
    std::vector<Stage> stages_;
    StageTimers timers_;
    std::map<std::string, int> fail_runs_;    // each stage's failed runs in a row
    // The stage the slow thread runs now (-1: none) and since when (steady seconds), for the fast loop.
    std::atomic<int> running_stage_{-1};
    std::atomic<double> running_since_{0.0};
    // The last strip the 1 s stage sent: the fast loop sends it again every second, with the live
    // price and book and any stage that is slow, while a stage holds the slow thread.
    std::mutex strip_mu_;
    std::shared_ptr<const StripPayload> last_strip_;
    void _emit_held_strip();
    // The price gate (any thread through _price; the fast loop reads only the believed price).
    std::mutex px_mu_;
    std::optional<double> px_good_;           // the last believed price
    std::optional<double> px_polled_;         // the last price judged
    bool px_polled_ok_ = false;
    int px_rejects_ = 0;
    std::atomic<double> px_believed_{0.0};    // 0: none yet
    std::mutex ckpt_mu_;                      // one writer of t2_engines.json at a time
    common::WriteFailureOnce status_failing_;  // each own file's failed writes, told once
    common::WriteFailureOnce ckpt_failing_;
    common::WriteFailureOnce vpin_failing_;
    std::mutex slow_mu_;  // run() on the worker thread starts it, stop() on the GUI thread joins it
    std::thread slow_th_;
    std::future<void> slow_done_;
};

// "runtime_error('x')": the error's type without its namespace and its message.
std::string error_repr(const std::exception_ptr& e);

}  // namespace tarsel2
