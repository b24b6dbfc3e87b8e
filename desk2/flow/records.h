#pragma once
// The records desk 2's flow worker hands to its window, one per signal, each built for one
// emission and never touched by the worker again. Member names are the payloads' keys; an
// empty optional is the payload's null or empty record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "engines/due_flows/due_flows.h"
#include "engines/input_audit/input_audit.h"
#include "engines/microflow/microflow.h"
#include "engines/surface_watch/surface_watch.h"
#include "engines/tide_flow/tide_flow.h"
#include "engines/touch_odds/touch_odds.h"

namespace tarsel2 {

// One price sample of the worker's history: epoch seconds, futures points.
struct PxSample {
    double t = 0.0;
    double px = 0.0;
    bool operator==(const PxSample&) const = default;
};

// A barrier event drawn on the price plot: the polling pass's time, the level, its kind
// ("TOUCH", "REJECT" or "BREAK").
struct TouchMark {
    double t = 0.0;
    double level = 0.0;
    std::string kind;
    bool operator==(const TouchMark&) const = default;
};
using TouchMarks = std::vector<TouchMark>;

// The meters: 21 keys, engine values null while the engine warms.
struct MetersPayload {
    std::optional<double> ofi_int, ofi_z, ofi_beta, ofi_r2;
    std::optional<int> ofi_pairs;
    std::optional<double> micro, prem, imb, spread;  // none while the book is crossed
    std::string book_flag;                            // "LOCKED", "CROSSED" or ""
    std::optional<double> lam100, lam_pctl;
    std::optional<double> vpin, vpin_pctl, V;
    std::optional<int> vpin_n;
    std::optional<double> vpin_fill;
    microflow::HawkesSnapshot hawkes;  // empty while warming
    microflow::SweepSnapshot sweep;
    int book_n = 0;
    std::optional<double> book_age;
    std::optional<double> feed_age;
};

// The linked plots' series, oldest first.
struct SeriesPayload {
    std::vector<microflow::OfiSeriesPoint> ofi;
    std::vector<microflow::PremSample> prem;
    std::vector<microflow::VpinPoint> vpin;
    std::vector<microflow::HawkesSample> hawkes;
    std::vector<PxSample> px;
    std::vector<tide_flow::TidePoint> tide;
    std::optional<double> vpin_p95;  // absent under 30 readings of the day
};

// The header strip: 8 keys.
struct StripPayload {
    bool connected = false;
    std::optional<double> px;
    std::optional<double> book_age;
    int book_n = 0;
    std::optional<double> vpin_pctl;
    std::vector<input_audit::IntegrityChip> integ;  // a copy of the worker's chips
    double tide_cum = 0.0;                           // unrounded
    std::int64_t tide_n = 0;
    std::string ledger;             // the ledger's trouble in words; "" when it writes
    std::size_t ledger_queued = 0;  // rows waiting for it
    std::string ledger_reason;      // why, in a few words ("disk full"); "" while none
    std::vector<std::string> failing;  // keys of the stages that keep failing
    std::vector<std::string> slow;     // the key of a stage still running at twice its period
};

// The volatility record: seven keys.
struct VolSnapshot {
    std::optional<surface_watch::FixedStrikeRead> fixed;
    surface_watch::HeatRow heat;
    std::optional<surface_watch::SpotVolBetaRead> svb;
    std::optional<surface_watch::HarForecast> har;
    std::optional<double> atm_iv;
    std::optional<double> vrp2;
    std::optional<double> atm_blend;
};

// The forecasts: four keys, each empty without a reading.
struct ForecastSnapshot {
    std::optional<due_flows::EodCall> eod;
    std::optional<due_flows::LetfFlow> letf;
    std::string letf_why;  // why a fund file that is there gave no estimate; else empty
    std::optional<due_flows::CtaRead> cta;
    std::optional<due_flows::VolControlRange> volctl;
};

// The barrier record: four keys.
struct BoardSnapshot {
    std::optional<touch_odds::BarrierBoardView> board;
    std::optional<touch_odds::BarrierLevels> levels;
    touch_odds::LevelSource src = touch_odds::LevelSource::STALE;
    std::optional<std::string> regime;
};

using PlaybookResult = touch_odds::PlaybookResult;

// The parsed flow_desk_stats.json, passed on whole and never looked into; an empty object when
// the file is missing or unusable.
struct TrustStats {
    common::JsonDocument doc;
    std::string refused;  // why a file that is there was not read (over its size cap); else empty
    TrustStats() { doc.SetObject(); }
};

// t2_engines.json: three engine states and the newest price samples.
struct EngineCheckpoint {
    static constexpr std::size_t PX_KEEP = 1200;
    double t = 0.0;
    microflow::OfiState ofi;
    microflow::HawkesState hawkes;
    microflow::SweepState resil;
    std::vector<PxSample> px_hist;  // oldest first, at most PX_KEEP
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

// The heartbeat's nearest barrier level: six keys.
struct BarrierNext {
    std::string key;
    double px = 0.0;
    std::optional<double> dist;
    std::optional<double> q;  // shrunk, else pct; null without odds
    bool no_read = false;
    std::optional<std::int64_t> n;
};

// The heartbeat's live signals, in key order.
struct SignalDigest {
    double epoch = 0.0;
    std::optional<double> ofi_z;
    std::optional<double> vpin_pctl;
    std::string burst;  // "BUY", "SELL" or ""
    std::optional<std::string> resil;
    std::optional<double> resil_age_min;
    double tide_cum = 0.0;  // 1 decimal
    std::int64_t tide_n = 0;
    std::optional<BarrierNext> barrier_next;  // left out without a first board row
};

// tarsel2_status.json, in key order.
struct StatusHeartbeat {
    std::string ts;  // local "%H:%M:%S"
    std::optional<double> feed_age_s;  // 1 decimal
    std::optional<double> book_age_s;  // 1 decimal
    std::optional<double> px;
    int book_n = 0;
    std::string lv_src;
    std::string mode = "flowdesk";
    SignalDigest signals;
};

// The nearer of the view's first row above and first row below; a zero distance ranks as
// 9e9 points and a tie goes to the row above. None without either row.
std::optional<BarrierNext> barrier_next(const std::optional<touch_odds::BarrierBoardView>& board);

// The heartbeat's one line: ", " and ": " separators, ASCII only, NaN tokens, no line end.
std::string heartbeat_text(const StatusHeartbeat& h);

// The strip as JSON: the keys in payload order.
common::JsonValue to_json(const StripPayload& s, common::JsonAllocator& a);

// A number, or null when absent.
common::JsonValue json_num(const std::optional<double>& v);

// A regime that counts: absent for none and for the gamma log's empty text.
std::optional<std::string> counted_regime(const std::optional<std::string>& regime);

}  // namespace tarsel2
