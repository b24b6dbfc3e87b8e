#pragma once
// Desk 1's data worker without Qt: the fast loop (price and book), the slow loop (gamma levels,
// bars, session references, macro tone) and every stage they run. The Qt Worker (desk1/worker/)
// owns one WorkerCore and turns its sink calls into queued signals.
//
// Threads: fast_loop runs on the worker thread, slow_loop on its own thread, the push hook on
// the bridge client's reader thread; stop(), dx_used() and macro() may be called from any thread.
// Every other member is touched only by the slow loop once it runs.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "desk1/settings.h"
#include "desk1/worker_core/records.h"
#include "feed/bridge_feed.h"
#include "gamma/gex.h"
#include "platform/broker_feed/broker_feed.h"
#include "platform/macro_mood/macro_mood.h"
#include "platform/parquet/tarsel_parquet.h"

namespace net {
class YahooClient;
}

namespace gex_glowmap {

inline constexpr double PUSH_MIN_S = 0.008;     // shortest gap between two priceLive emissions
inline constexpr double MACRO_SEC = 60.0;       // macro-tone cadence
inline constexpr double GEXDIV_SEC = 60.0;      // divergence-line cadence
inline constexpr double SLOW_SLEEP_S = 1.0;     // slow-loop beat
inline constexpr int REFS_MIN_BARS = 120;       // bridge bars needed for session references
inline constexpr int OI_KEEP_ROWS = 90;         // rows kept in oi_history.csv
inline constexpr std::size_t OI_TAIL_BYTES = 64 * 1024;  // read of oi_history.csv: its kept rows many times over
inline constexpr std::size_t SKEW_BUF_CAP = 72;
inline constexpr std::size_t MIG_HIST_CAP = 12;
inline constexpr double MIG_AGE_S = 1800.0;
inline constexpr double ZERO_DAY_T = 0.75 / 365.0;
inline constexpr const char* LIVE_CHAIN_LABEL = "REAL-TIME bridge option chain";

// What the worker knows of its market.
struct WorkerConfig {
    Settings settings;
    std::string CODE = "NQ";
    bool proxy_chain = true;                 // the gamma levels come from the proxy ETF's chain
    std::optional<common::TimeZone> ET;      // America/New_York, or none
};

// What the worker takes from its surroundings; tests replace each.
struct WorkerSeams {
    const common::Clock* clock = nullptr;  // wall, monotonic, sleep (default: the system clock)
    // The bridge client; throws when it cannot be had (default: the process-wide client).
    std::function<bridge_feed::Client&()> bridge;
    // The proxy chain download and the proxy-to-future ratio (default: gex's process session).
    std::function<std::pair<double, gex::OptionChainTable>(std::string_view, int)> fetch_chain;
    std::function<gex::ScalePair()> nq_scale;
    // Yahoo Finance; nullptr makes every web request fail.
    net::YahooClient* yahoo = nullptr;
    std::function<void(std::string_view)> ev;  // the events log (default: _ev)
    std::filesystem::path data_dir;            // the market's data directory
    // The replay reader (default: tarsel_parquet::read_table).
    std::function<tarsel_parquet::Table(const std::filesystem::path&)> read_table;
    // The outside modules, chosen by their loaders (defaults: broker_feed::load, macro_mood::load).
    std::function<std::shared_ptr<broker_feed::Feed>()> broker;
    std::function<std::shared_ptr<macro_mood::Mood>()> macro;
};

// Where results go; each may be left empty. Calls come from the thread that produced them.
struct WorkerSink {
    std::function<void(GammaFrame)> gammaReady;
    std::function<void(BarArray)> candlesReady;
    std::function<void(SessionRefs)> refsReady;
    std::function<void(double px, double t)> priceTick;
    std::function<void(double px, double t)> priceLive;
    // crossed: the whole book's best ask lay below its best bid (BookLadder::crossed).
    std::function<void(bridge_feed::BookSide bids, bridge_feed::BookSide asks, bool crossed)> domReady;
    std::function<void(std::string)> status;
};

// Where the chain of a gamma pass is priced.
enum class PriceSpace { proxy, bridge };

class WorkerCore {
public:
    WorkerCore(WorkerConfig config, WorkerSeams seams, WorkerSink sink);
    WorkerCore(const WorkerCore&) = delete;
    WorkerCore& operator=(const WorkerCore&) = delete;

    const WorkerConfig& config() const { return config_; }
    const Settings& settings() const { return config_.settings; }

    // ---- Loops ------------------------------------------------------------------------------
    // The fast loop until stop(); never throws.
    void fast_loop();
    // One fast pass (price step, book step); returns the milliseconds to sleep, or nullopt when
    // the run flag was cleared during the pass. last_rest: monotonic time of the last rest.
    std::optional<int> fast_pass(std::optional<double>& last_rest);
    // The slow loop until stop(); never throws. slow_running() is true while it runs.
    void slow_loop();
    struct SlowState {
        std::optional<double> last_g;  // monotonic time of the last gamma pass
        std::optional<double> last_c;  // ... of the last candle pass
        bool candle_failed = false;    // the last candle pass put a failure on the status line
        bool candle_short = false;     // the last candle pass failed or gave no bars
    };
    // One slow pass without its sleep.
    void slow_pass(SlowState& st);
    bool slow_running() const { return slow_running_.load(); }
    // Installs the price hook in the bridge client (bridge source only). False when it failed.
    bool install_hook();
    // Clears the bridge client's price hook (teardown; the desk itself never clears it).
    void uninstall_hook();
    // The hook itself, with its own throttle state.
    bridge_feed::PriceHook make_push();

    void stop() { run_.store(false); }
    bool running() const { return run_.load(); }

    // ---- Readers for other threads --------------------------------------------------------------
    bool dx_used() const { return dx_used_.load(); }
    // The last macro tone, or nullptr before the first; the record is never changed once shared.
    std::shared_ptr<const MacroTone> macro() const;

    // ---- Stages (slow-loop thread; _live_price also on the worker thread) -------------------------
    std::optional<double> _live_price();
    std::optional<BarArray> _candles();
    const tarsel_parquet::Table& _internal();
    std::optional<SessionRefs> _refs();
    SessionRefs _oi_regime();
    GammaFrame _gamma();
    void macro_step();

    // ---- Kept state (slow-loop thread) ----------------------------------------------------------
    const std::optional<std::vector<double>>& grid() const { return grid_; }
    const std::optional<LiveChainLevels>& dx_lv() const { return dx_lv_; }
    const std::optional<std::string>& dx_src() const { return dx_src_; }
    HoldTable& lvl_hold() { return lvl_hold_; }
    const std::deque<double>& skew_buf() const { return skew_buf_; }
    const std::optional<BarArray>& ohlc() const { return ohlc_; }
    // The nq_chg of the macro step: percent change of the live price against the open of the
    // bar 390 rows back (or the oldest), none without bars, a zero open or a price.
    std::optional<double> nq_chg();

    struct MigEntry {
        double t;  // monotonic
        std::optional<double> call;
        std::optional<double> put;
    };

private:
    struct ChainPass;  // the values one gamma pass hands from stage to stage
    void chain_stage(ChainPass& p);
    void live_chain_work(ChainPass& p, bool was_used);
    void levels_stage(ChainPass& p, GammaFrame& frame);
    void futures_scale(ChainPass& p);
    void hold_levels(ChainPass& p);
    void extras_stage(ChainPass& p, GammaFrame& frame);
    void volume_stage(const ChainPass& p, GammaLevels& L);
    void divergence_line(const ChainPass& p);

    std::optional<BarArray> web_candles();
    std::optional<double> web_price();
    net::YahooClient& yahoo();
    void emit_status(const std::string& text);

    WorkerConfig config_;
    WorkerSeams seams_;
    WorkerSink sink_;
    const common::Clock* clock_;

    std::atomic<bool> run_{true};
    std::atomic<bool> slow_running_{false};
    std::atomic<bool> dx_used_{false};
    mutable std::mutex macro_mu_;  // guards the swap and the read of macro_ only
    std::shared_ptr<const MacroTone> macro_;

    std::optional<std::vector<double>> grid_;
    std::optional<tarsel_parquet::Table> idf_;
    std::deque<double> skew_buf_;
    std::optional<LiveChainLevels> dx_lv_;
    std::optional<std::string> dx_src_;
    HoldTable lvl_hold_;
    std::optional<PriceSpace> last_space_;
    std::optional<double> gexdiv_t_;
    std::optional<std::vector<MigEntry>> mig_hist_;
    std::optional<double> macro_t_;
    std::optional<BarArray> ohlc_;
};

// The source band with hysteresis: whether the live chain is used after a pass whose live ATM IV
// is atm, given whether it was in use before (both bands include their bounds).
bool dx_band(bool was_used, std::optional<double> atm, const Settings& s);

// The bridge's chain rows as the gamma engine's quote rows.
std::vector<gex::ChainRow> to_gex_rows(const std::vector<bridge_feed::ChainRow>& rows);

// The default seams of the process (the process-wide bridge client, gex session, Yahoo client,
// events log, replay reader and loaders) and the market's config from the desk-1 module.
WorkerConfig process_config();
WorkerSeams process_seams();

}  // namespace gex_glowmap
