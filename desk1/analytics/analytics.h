#pragma once
// Desk 1's live analytics: one pass per price tick builds a LiveAnalytics record from the
// window's state and the bridge client's measures. Qt-free; the window gathers its members into
// Inputs and calls Analytics::compute on the GUI thread. The object holds the analytics' own
// stamps and caches, created on first use.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "desk1/analytics/es_job.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/bias.h"
#include "desk1/chart/reversion.h"
#include "engines/input_audit/input_audit.h"
#include "desk1/settings.h"
#include "feed/bridge_feed.h"
#include "ledgers/gex_store/gex_store.h"
#include "platform/event_clock/event_clock.h"

namespace gex_glowmap {

inline constexpr double SIDE_PERIOD_S = 1.0;   // the once-a-second block
inline constexpr double L2_PERIOD_S = 0.25;    // the book refresh
inline constexpr int BAR_GATE_ROWS = 20;       // rows behind the bar sections
inline constexpr int L2_MED_LEVELS = 40;       // levels a side in the median size
inline constexpr int L2_MIN_SIZES = 5;
inline constexpr double FLOW_PERIOD_S = 0.25;  // the sweep and hedging-pressure step
inline constexpr double SWEEP_WINDOW_S = 3.0;
inline constexpr std::size_t SWEEP_MIN_PRINTS = 6;
inline constexpr double TIDE_WINDOW_S = 300.0;
inline constexpr double CROSS_PERIOD_S = 2.0;  // the basket refresh
inline constexpr double CROSS_FRESH_S = 120.0;
inline constexpr double BETA_PERIOD_S = 60.0;  // tick time
inline constexpr double ES_JOB_PERIOD_S = 60.0;
inline constexpr double ES_TIDE_PERIOD_S = 5.0;
inline constexpr double ES_TIDE_WINDOW_S = 300.0;
inline constexpr double NQ_TIDE_FRESH_S = 90.0;
inline constexpr double ES_GEX_FRESH_S = 600.0;  // wall clock against the record's t
inline constexpr double DESK_POINT_USD = 20.0;   // every market, as the desk reads it
inline constexpr double IDX_RATIO_DEFAULT = 0.685;
inline constexpr std::size_t BETA_MIN_SAMPLES = 121;
inline constexpr std::size_t BETA_MIN_ROWS = 36;
inline constexpr std::size_t BETA_BARS = 31;
inline constexpr double BETA_LO = 0.5;
inline constexpr double BETA_HI = 2.0;

// The bridge measures the pass reads; each may throw, the steps guard as they say.
struct BridgeReads {
    std::function<std::optional<bridge_feed::BarFlow>()> flow;
    std::function<bridge_feed::LevelAges()> book_level_ages;
    std::function<std::optional<bridge_feed::TapeStats>(double window_s)> tape_stats;
    std::function<bridge_feed::BookLadder()> dom;
    std::function<std::vector<bridge_feed::TimedBar>()> bars_t;
    std::function<bridge_feed::FlowSeries(int window)> flow_series;
    std::function<bridge_feed::ChainSnapshot(double max_age)> chain_state;
    std::function<std::optional<double>()> feed_age;
    std::function<std::optional<double>()> book_age;
    std::function<std::optional<bridge_feed::EsState>()> es_state;
    std::function<bridge_feed::IcebergRead()> liquidity_dynamics;
    std::function<std::vector<bridge_feed::PrintTuple>(double seconds)> recent_prints;
    std::function<std::optional<bridge_feed::HedgingPressure>(double window_s)> opt_flow;
    std::function<bridge_feed::CrossBasket()> cross_state;
    std::function<std::vector<bridge_feed::CrossSample>(std::string_view root)> cross_history;
    std::function<std::optional<bridge_feed::HedgingPressure>(double window_s)> es_flow;
    std::function<std::optional<bridge_feed::SmtRead>()> smt_state;
    // Called on the ES options job's thread; they must outlive every job.
    std::function<bridge_feed::ChainSnapshot()> chain2_state;
    std::function<void(const bridge_feed::DeltaMap&)> set_delta_map2;

    // The calls of one client (which must outlive the table).
    static BridgeReads of(bridge_feed::Client& client);
};

// Fixed for the life of the window.
struct AnalyticsConfig {
    const common::Clock* clock = &common::system_clock();
    std::optional<common::TimeZone> et;  // America/New_York; none: no minutes to the close
    std::string source = "live";
    double dom_range = 10.0;
    double dom_touch = 3.0;
    double liq_tgt_range = 90.0;
    double liq_pool_zone = 2.0;
    std::shared_ptr<const event_clock::Calendar> econ;  // none: no calendar flags
    double sweep_sz = 90.0;   // TL_SWEEP_SZ, contracts
    double sweep_pts = 7.0;   // TL_SWEEP_PTS, points
    BridgeReads bridge;
    // Starts the ES options job on a thread nobody joins; throws when it cannot.
    std::function<void(std::function<void()> job)> spawn;
};

// The chain source a scoring pass is handed: the live chain ("rt") or the proxy, and the age of
// the levels (0 before any).
input_audit::ChainSource chain_source(bool dx_used, std::optional<double> gamma_seen_t, double now);

using ChipCollect = std::function<input_audit::Collected(const bridge_feed::BookLadder& book,
                                                         const input_audit::ChainSource& chain_src, double now)>;

// The window's state of one pass. Pointers are borrowed for the call; null reads as absent.
struct AnalyticsInputs {
    std::shared_ptr<const GammaLevels> levels;
    const BarArray* ohlc = nullptr;
    const std::vector<double>* real_ts = nullptr;  // real open times of the ohlc rows
    const bridge_feed::BookLadder* dom = nullptr;
    const SessionRefs* refs = nullptr;
    const RevZones* rev_zones = nullptr;
    std::optional<double> gamma_seen_t;

    bool has_worker = false;
    bool dx_used = false;
    std::shared_ptr<const MacroTone> macro;

    std::function<void(double now)> tide_update;  // empty: no engine
    ChipCollect collect;                          // empty: no scorer
    std::function<void(double now)> sample_t2;    // empty: nothing to sample

    bool has_tl = false;
    // The panel hook; empty counts as a suite that cannot be reached.
    std::function<void(const std::shared_ptr<const LiveAnalytics>&)> hook;

    gex_store::LabWriter* db = nullptr;  // the lab database; null: no frames

    // Written by the pass.
    std::vector<input_audit::IntegrityChip>* chips = nullptr;
    std::shared_ptr<const LiveAnalytics>* last_lv = nullptr;
};

class Analytics {
public:
    explicit Analytics(AnalyticsConfig cfg);

    // One pass. An error of an unguarded step leaves here after the steps before it took effect.
    void compute(double px, double epoch, const AnalyticsInputs& in);

    const AnalyticsConfig& config() const { return cfg_; }

    // Monotonic stamps (a wall clock stepped back would stall them).
    std::optional<double> _side_t;
    std::optional<double> _l2_chk_t;
    std::optional<BookKeys> _l2_cache;
    std::optional<double> _flow_chk_t;
    struct TideCache {
        double net_delta;
        double t;  // monotonic
    };
    std::optional<TideCache> _nq_tide_cache;
    std::optional<double> _x_t;
    bridge_feed::CrossBasket _x_cache;
    std::optional<double> _beta_t;  // tick time
    std::optional<double> _beta;
    std::optional<std::string> _cal_day;  // machine-local "%Y-%m-%d"
    std::string _cal_flags;
    std::optional<std::int64_t> _state_min;  // tick-time minute number
    std::optional<double> _bar_logged;       // open time of the last logged bar
    std::optional<double> _t2stats_t;        // monotonic time of the last trust-ledger reload
    // The ES options job's shared state (_esg, _esg_busy); the job's thread holds a reference.
    std::shared_ptr<EsJobState> _es = std::make_shared<EsJobState>();
    std::optional<double> _esg_t;  // monotonic launch time
    std::optional<double> _es_tide_t;
    std::optional<bridge_feed::HedgingPressure> _es_tide_cache;
    std::optional<bridge_feed::SmtRead> _smt_cache;
    // The book block's bridge reads that failed, each a pass that went on without its keys.
    struct BookReadFailures {
        std::uint64_t level_ages = 0;
        std::uint64_t tape_es = 0;
        std::uint64_t icebergs = 0;
    };
    BookReadFailures book_read_failures;

    // Steps of the pass that later code fills; each runs unguarded at its place: the calendar
    // flags inside the book body, the rows between the bar sections and the store, and the
    // minute frame after the store.
    std::function<void(LiveAnalytics& lv)> cal_step;
    std::function<void(LiveAnalytics& lv, double px, double epoch)> later_rows;
    std::function<void(const std::shared_ptr<const LiveAnalytics>& lv, double px, double epoch)> minute_frame;

    // The sections, each writing its keys into lv.
    void _vwap_range(LiveAnalytics& lv, const BarArray& ohlc) const;
    void _bar_volume_trend(LiveAnalytics& lv, const BarArray& ohlc) const;
    void _book_block(LiveAnalytics& lv, double px, const AnalyticsInputs& in);
    void _rev_clock_em(LiveAnalytics& lv, double px, double epoch, const AnalyticsInputs& in) const;
    void _flow_step(LiveAnalytics& lv);
    void _bias_step(LiveAnalytics& lv, double px) const;
    void _cross_lean(LiveAnalytics& lv);
    void _index_beta(LiveAnalytics& lv, double epoch, const AnalyticsInputs& in);
    void _es_schedule();
    void _es_linkage(LiveAnalytics& lv, double px);
    void _minute_frame(const LiveAnalytics& lv, double px, double epoch, const AnalyticsInputs& in);

private:
    void _side_block(double now, const AnalyticsInputs& in);
    void _book_body(LiveAnalytics& lv, double px, const bridge_feed::BookSide& bids,
                    const bridge_feed::BookSide& asks, const AnalyticsInputs& in);
    void _book_walls(BookKeys& bk, double px, const bridge_feed::BookSide& bids,
                     const bridge_feed::BookSide& asks, double med) const;
    void _book_pools(BookKeys& bk, double px, const bridge_feed::BookSide& bids,
                     const bridge_feed::BookSide& asks, double med);
    std::optional<bridge_feed::LevelAges> _level_ages();
    void _tape_es(BookKeys& bk);
    void _icebergs(BookKeys& bk);
    void _calendar(BookKeys& bk);

    AnalyticsConfig cfg_;
};

// +1 when the bid wall absorbs selling, -1 when the ask wall absorbs buying, else nullopt.
std::optional<std::int64_t> absorb_side(double px, std::optional<double> buyfrac, std::optional<double> vol,
                                        std::optional<double> bid_wall, std::optional<double> ask_wall,
                                        double dom_touch);

// The sweep in a window of prints, oldest first: +1 or -1 and the net size; nullopt without one.
struct Sweep {
    std::int64_t dir;
    double size;
};
std::optional<Sweep> find_sweep(const std::vector<bridge_feed::PrintTuple>& prints, double min_size, double min_span);

// The bias vote's inputs as the record holds them at that point of the pass.
BiasInputs bias_inputs(const LiveAnalytics& lv);

// The clipped beta of the last 31 closes on ES sampled at each close; nullopt when ES did not
// move. Throws when the ES history starts after the oldest close.
std::optional<double> index_beta(const BarArray& ohlc, const std::vector<double>& real_ts,
                                 const std::vector<bridge_feed::CrossSample>& es);

// The 56 keys of one state_minutes row; the store stamps ts.
tarsel_sqlite::Record sensor_frame(const LiveAnalytics& lv, double px);

// Minutes from the New York time of epoch to 16:00 of that date; empty on weekends.
std::optional<double> mins_to_close(double epoch, const common::TimeZone& et);

}  // namespace gex_glowmap
