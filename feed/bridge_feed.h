#pragma once
// The bridge client: reader threads for the bridge's newline-delimited JSON stream (primary
// port, secondary option ports, or the mock feed), one live market state under one plain lock,
// and the accessors both desks poll. Every accessor copies under the lock and returns values.
//
// Units: prices in futures points, sizes in contracts, times in epoch seconds (the local clock
// at receipt unless a member says otherwise).
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/env.h"
#include "common/json.h"
#include "feed/measures/market_records.h"
#include "feed/measures/measures_records.h"
#include "feed/measures/price_map.h"
#include "common/shared_slot.h"
#include "feed/aged_store.h"

namespace bridge_feed {

namespace wire {
class LineCutter;
}  // namespace wire

using common::SharedSlot;

// ---- Settings and thresholds -------------------------------------------------------------

inline constexpr double DOM_BAND = 500.0;        // points: half-width of the book band around the price
inline constexpr double DOM_STALE = 20.0;        // s: older levels are left out of the readout
inline constexpr int DOM_DEPTH = 1000;           // levels per side in the readout
inline constexpr double PHANTOM_SPREAD = 25.0;   // points: widest inside spread of an accepted snapshot
inline constexpr double CONSUME_TTL = 8.0;       // s: a traded-through price stays hidden this long
inline constexpr double TAPE_KEEP_S = 2700.0;    // s: futures print retention
inline constexpr double OPT_TAPE_KEEP_S = 1800.0;  // s: option print retention
// ICE_* thresholds of the iceberg tracker: feed/measures/measures_records.h.

inline constexpr double ES_HIST_KEEP_S = 1800.0;   // s: ES price history retention
inline constexpr std::size_t CROSS_CAP = 4200;     // samples per basket root (70 min at 1/s)
inline constexpr std::size_t OPT_TAPE2_CAP = 6000; // secondary-port option prints
inline constexpr double SPAN_GAP_S = 2.0;          // s: longest gap of an unbroken resting span
inline constexpr double PRICE_STEP = 0.25;         // grid of the book-mid fallback price

// Bounds the stream itself never promises. Each is far above what a trading day produces; the
// overflow rule keeps the newest data.
inline constexpr std::size_t MAX_LINE_BYTES = 1u << 20;        // a longer line is dropped whole
inline constexpr std::size_t BARS_BUF_CAP = 100'000;           // ~70 days of minutes; oldest dropped
inline constexpr std::size_t CHAIN_CAP = 50'000;               // contracts per store; stalest evicted
inline constexpr std::size_t ES_HIST_CAP = 200'000;            // 1800 s at >100 msg/s; oldest dropped
inline constexpr std::size_t OPT_TAPE_CAP = 200'000;           // 1800 s at >100 prints/s; oldest dropped
inline constexpr std::size_t TAPE_CAP = 500'000;               // futures prints: 2700 s at >180/s; oldest dropped
inline constexpr std::size_t BOOK_SIDE_CAP = 10'000;           // levels per side (the band holds ~3,000); farthest go
inline constexpr std::size_t CROSS_ROOTS_CAP = 64;             // basket roots (the basket has seven); stalest dropped
inline constexpr std::size_t OPT_VOL_CAP = 50'000;             // contracts in the volume map; longest untraded go
inline constexpr std::uintmax_t PROBE_LOG_CAP = 4u << 20;      // bytes; then probe_log.txt moves to probe_log.txt.1

// Longest text a key field can hold, in bytes. A longer one can be no such value: its message
// is refused alone and counted, so what the stores keep is bounded in bytes, not only in count.
inline constexpr std::size_t MAX_EXP_BYTES = 40;   // an expiry: ISO date, maybe with time of day and zone
inline constexpr std::size_t MAX_CP_BYTES = 8;     // a right: "C", "P", "Call", "PUT"
inline constexpr std::size_t MAX_ROOT_BYTES = 16;  // a basket root's symbol

// Reader timing.
inline constexpr double CONNECT_TIMEOUT_S = 5.0;
inline constexpr double RETRY_S = 2.0;             // primary: after any end of a connection
inline constexpr double RETRY2_CLOSED_S = 5.0;     // secondary: after an orderly close
inline constexpr double RETRY2_FAILED_S = 10.0;    // secondary: after a refusal or an error
inline constexpr std::size_t RECV_BYTES = 4096;
inline constexpr double MOCK_PAUSE_S = 0.5;

// What a value of the stream can plausibly be; outside it a value is unusable, as a non-finite
// one is. The defaults hold any market; the process-wide client takes its market's band.
struct Band {
    double px_lo = 0.0;              // prices at or below are unusable
    double px_hi = 1e9;              // prices above are unusable
    double max_size = 1e9;           // |size| above is unusable (prints, book levels)
    double max_opt_size = 1e9;       // option print sizes above are unusable
    bool price_ok(double x) const { return x > px_lo && x <= px_hi; }
    bool size_ok(double x) const { return x >= -max_size && x <= max_size; }
    bool strike_ok(double x) const { return price_ok(x); }
    bool opt_size_ok(double x) const { return x >= 0.0 && x <= max_opt_size; }
    bool premium_ok(double x) const { return x >= 0.0 && x <= px_hi; }  // option bid, ask, print price
};

// Fixed when the client is built.
struct Settings {
    std::string HOST = "127.0.0.1";
    int PORT = 8770;
    bool MOCK = false;    // QW_MOCK exactly "1"
    bool chain2 = false;  // the market reads the secondary option ports (NQ)
    Band band;            // futures price, prints, book, bars; options' strikes, spots, quotes, prints
    // The ES sample's price, and everything read on a secondary port: every one of them carries
    // ES's option quotes and prints.
    Band es_band;
};

// MOCK from QW_MOCK; PORT and chain2 from the instrument registry's values.
Settings settings_from(const common::Env& env, int port, bool chain2);

// ---- Records -------------------------------------------------------------------------------

// The market records (BookLevel, BarRow, PrintTuple, OptionKey, ChainRow, OptionPrint, ...) are
// in feed/measures/market_records.h, included above.

// Latest quote per contract, in the order each contract was first stored. An entry is
// replaced whole by the next quote of its contract. At CHAIN_CAP a new contract takes the place
// of the one quoted longest ago; every put costs a constant, whatever the store holds.
using ChainStore = AgedStore<OptionKey, ChainEntry, OptionKeyHash, CHAIN_CAP>;

// One secondary port's quotes: the "chain@<port>" store with its ":spot" and ":spot_t".
struct PortChain {
    ChainStore chain;
    std::optional<double> spot;
    std::optional<double> spot_t;
};

// The records of the feed-derived measures (IceLevel, TapeStats, EsState, SmtRead, Cached, ...)
// are in feed/measures/measures_records.h, included above.

// The (symbols, options, es) members of the last logged probe.
struct ProbeTriple {
    common::JsonDocument values;  // an array of the three members (null where missing)
};

// ---- Live state ----------------------------------------------------------------------------

// Every member is read and written with the client's _lock held. Containers read as empty
// while their writer has not run; optionals are absent until first written.
struct LiveState {
    std::optional<double> price;   // last futures price
    std::optional<double> feed_t;  // last usable quote or book message
    std::optional<double> refused_t;  // last quote or book message refused for its prices
    std::int64_t refused_n = 0;       // such messages since the start
    std::int64_t long_text_n = 0;     // messages refused for a key text longer than its field allows
    bool connected = false;        // the primary connection is up

    // Stored book.
    std::optional<double> dom_t;   // last applied book message
    PriceMap<double> bk_bid;
    PriceMap<double> bk_ask;
    PriceMap<double> bk_time;      // one map for both sides
    PriceMap<RestSpan> bk_age_b;
    PriceMap<RestSpan> bk_age_a;
    std::optional<int> bk_depth_n; // levels of the last accepted snapshot
    PriceMap<double> bk_consumed;  // price -> time it was traded through

    // Cross-asset basket and ES.
    std::map<std::string, std::deque<CrossSample>> cross;  // at most CROSS_CAP per root
    std::optional<double> es_px;
    std::deque<EsSample> _es_hist;

    // Futures print tape and the tick rule's memory.
    std::deque<PrintTuple> _tape;
    std::optional<int> _tape_side;
    std::optional<double> _tape_lastp;

    // One-minute bars: the history being received and the last complete one.
    std::vector<BarRow> bars_buf;
    std::vector<BarRow> bars;
    std::optional<ProbeTriple> _probe_last;

    // Primary option market.
    ChainStore chain;
    std::optional<double> chain_spot;
    std::optional<double> chain_spot_t;
    std::deque<OptionPrint> opt_tape;
    OptionVolumeMap opt_vol;
    std::optional<std::int64_t> opt_vol_sess;

    // Secondary option ports: "chain@<port>" by port number, and their shared print tape.
    std::map<std::int64_t, PortChain> chain_at;
    std::deque<OptionPrint> _opt_tape2;  // at most OPT_TAPE2_CAP

    // Feed-derived measures.
    PriceMap<IceLevel> _ice;
    std::map<double, Cached<TapeStats>> _tape_stats_cache;
    std::optional<Cached<std::optional<SmtRead>>> _smt_cache;
    std::optional<Cached<EsState>> _es_state_cache;
};

// ---- Client --------------------------------------------------------------------------------

using PriceHook = std::function<void(double price, double feed_t)>;

class Client;

// The price hook: called on the reader thread after each applied quote, with the client's lock
// held, so it must return quickly and call nothing of this module that locks.
class PriceHookSlot {
public:
    explicit PriceHookSlot(Client& owner) : owner_(owner) {}
    PriceHookSlot(const PriceHookSlot&) = delete;
    PriceHookSlot& operator=(const PriceHookSlot&) = delete;

    // Replaces (or, with an empty hook, clears) the hook. When it returns, no call of the
    // previous hook is still running, except the one it was called from, if any.
    PriceHookSlot& operator=(PriceHook hook);
    std::shared_ptr<const PriceHook> load() const { return hook_.load(); }
    explicit operator bool() const { return hook_.load() != nullptr; }

private:
    Client& owner_;
    SharedSlot<const PriceHook> hook_;
};

// A thread the client asks its starter to run.
struct ThreadTask {
    enum class Kind { reader, mock, reader2 };
    Kind kind = Kind::reader;
    std::int64_t port = 0;  // the secondary port, for reader2
    std::function<void()> run;
};

// What a client takes from its surroundings; tests replace them.
struct Seams {
    const common::Clock* clock = nullptr;  // stamps, ages, trims (default: the system clock)
    const common::Env* env = nullptr;      // GEX_PORTS2, read at the first start (default: process)
    std::function<void(ThreadTask)> spawn; // default: a detached std::thread
    std::function<void(double)> wait;      // reconnect and mock pauses (default: clock->sleep)
    std::optional<std::filesystem::path> probe_dir;  // default: beside the program
};

// A GEX_PORTS2 piece that is not a whole number.
class PortListError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The secondary ports the first start of a client on these settings reads (none with the mock
// feed or without chain2), by start's own rule. A desk checks them before it makes any thread, as
// it checks QW_PORT: throws PortListError naming GEX_PORTS2 for a piece that is not a whole number.
std::vector<std::int64_t> start_ports2(const Settings& settings, const common::Env& env);

// A message field the client cannot use; the message (or the line) is dropped.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key text longer than its field can be (MAX_EXP_BYTES, ...); counted in long_text_n.
class TextTooLong : public FieldError {
public:
    using FieldError::FieldError;
};

class Client {
public:
    explicit Client(Settings settings, Seams seams = {});
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const Settings& settings() const { return settings_; }
    double now() const { return clock_->now(); }

    // Start-up and health.
    void start();
    bool connected();
    std::optional<double> feed_age();
    std::optional<double> book_age();
    // Seconds since the last quote or book message whose prices were unusable (a scaled or
    // negated stream); absent when none came.
    std::optional<double> refused_age();

    // Price and book.
    std::optional<double> live_price();
    BookLadder dom();
    int book_depth();
    LevelAges book_level_ages();
    void consume(double lo, double hi);

    // Bars.
    std::vector<OhlcvBar> bars();
    std::vector<TimedBar> bars_t();

    // Option chains.
    ChainSnapshot chain_state(double max_age = 120.0);
    ChainSnapshot chain2_state(std::optional<std::int64_t> port = std::nullopt, double max_age = 300.0);

    // Feed-derived measures. Each takes _lock only to copy or walk what it reads (and for its
    // cache), computes after releasing it and returns a fresh record: none may be called while
    // _lock is held, in particular not from the price hook. Empty results mean "nothing to
    // measure yet". flow, es_flow, cross_state and smt_state start the client first.
    std::optional<BarFlow> flow(int window = 30);
    FlowSeries flow_series(int window = 240);
    std::vector<PrintTuple> recent_prints(double seconds = 3.0);
    std::optional<TapeStats> tape_stats(double window = 60);  // cached 1 s per window
    // A non-empty map replaces the current one whole; an empty or absent one changes nothing.
    void set_delta_map(const DeltaMap* m);
    void set_delta_map(const DeltaMap& m);
    void set_delta_map(DeltaMap&& m);  // takes the map over without a copy
    void set_delta_map2(const DeltaMap* m);  // the ES options' map, read by es_flow
    void set_delta_map2(const DeltaMap& m);
    std::shared_ptr<const DeltaMap> delta_map() const;  // never null; never changed once handed out
    std::vector<OptionPrint> opt_prints(double since_t);  // t > since_t, oldest first
    OptionVolumeMap opt_volume();
    std::optional<HedgingPressure> opt_flow(double window_s = 300.0);
    std::optional<HedgingPressure> es_flow(double window_s = 300.0);
    IcebergRead liquidity_dynamics();
    CrossBasket cross_state(std::span<const double> rets = DEFAULT_CROSS_RETS);
    CrossBasket cross_state(std::initializer_list<double> rets);
    std::optional<EsState> es_state();  // cached 1 s
    // A copy of one basket root's samples, oldest first; empty without any. Starts nothing.
    std::vector<CrossSample> cross_history(std::string_view root);
    std::optional<SmtRead> smt_state(double win_s = 1800.0, double confirm_s = 300.0);  // cached 2 s

    // The dispatcher: applies one parsed primary-stream message under _lock. Throws (after
    // releasing the lock) when the message cannot be used.
    void _apply(const common::JsonValue& msg);
    // Parses one line and applies it; any failure drops the line alone. True when applied.
    bool _apply_line(std::string_view line);
    // All complete lines of one receive, cut by `cutter`, applied as _apply_line applies each,
    // each parsed outside _lock and applied under a hold of its own. Returns how many were applied.
    std::size_t apply_chunk(wire::LineCutter& cutter, const char* data, std::size_t n);
    // One line of a secondary port. True when it was an option message that was stored.
    bool _apply_line2(std::int64_t port, std::string_view line);

    // Reader and feed loops (run on the threads that start creates).
    void _reader();
    void _reader2(std::int64_t port);
    void _mock();

    // Ends the loops at their next wake-up. For tests: the process-wide client never stops.
    void stop() { stopping_ = true; }

    PriceHookSlot PRICE_CB{*this};

    // Delta maps of the feed-derived measures; replaced whole, never changed in place.
    SharedSlot<const DeltaMap> DELTA_MAP{std::make_shared<const DeltaMap>()};
    SharedSlot<const DeltaMap> DELTA_MAP2{std::make_shared<const DeltaMap>()};

    std::mutex _lock;   // plain, not re-entrant: nothing called while it is held may take it
    LiveState _state;   // guarded by _lock
    const double T0;   // when the client was built

    // Called with _lock held.
    void _tape_add(double price, double vol);
    void _track_ice(const PriceMap<double>& book, std::optional<double> px, std::string_view side);
    ChainSnapshot _chain_from(std::int64_t port, double max_age);

    // The session key of an epoch: New York date of (wall time + 6 h) as a day number with
    // 1 January of year 1 as day 1; days from 22:00 UTC when the zone database is missing.
    std::int64_t session_key(double epoch) const;

private:
    friend class PriceHookSlot;

    // The dispatcher's body, with _lock held: a probe message leaves its log line in probe_line.
    void dispatch(const common::JsonValue& msg, std::optional<std::string>& probe_line);
    // Branches of the dispatcher, all with _lock held.
    void apply_quote(const common::JsonValue& msg, double price);
    void apply_cross(const common::JsonValue& msg);
    void apply_es(double price);
    void apply_dom(const common::JsonValue& msg);
    void bound_book();  // the book caps after an incremental update
    void note_refused();  // a quote or book message with unusable prices (lock held)
    void apply_bar(const common::JsonValue& msg);
    void apply_bars_end();
    std::optional<std::string> apply_probe(const common::JsonValue& msg);
    void apply_opt(const common::JsonValue& msg);
    void apply_opttrade(const common::JsonValue& msg);
    void write_probe_line(const std::string& line);

    void wait(double seconds) const;
    std::filesystem::path probe_path() const;

    Settings settings_;
    const common::Clock* clock_;
    const common::Env* env_;
    std::function<void(ThreadTask)> spawn_;
    std::function<void(double)> wait_;
    std::optional<std::filesystem::path> probe_dir_;
    std::optional<common::TimeZone> zone_;  // America/New_York, looked up once
    std::atomic<bool> _started{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::thread::id> hook_thread_{};  // the thread running the price hook
    std::mutex probe_mutex_;
};

// ---- The process-wide client ---------------------------------------------------------------
// Built at first use from the process environment and the instrument registry, never destroyed
// (its reader threads outlive main).

Client& client();

void start();
bool connected();
std::optional<double> feed_age();
std::optional<double> book_age();
std::optional<double> refused_age();
std::optional<double> live_price();
BookLadder dom();
int book_depth();
LevelAges book_level_ages();
void consume(double lo, double hi);
std::vector<OhlcvBar> bars();
std::vector<TimedBar> bars_t();
ChainSnapshot chain_state(double max_age = 120.0);
ChainSnapshot chain2_state(std::optional<std::int64_t> port = std::nullopt, double max_age = 300.0);
// The price hook slot: bridge_feed::PRICE_CB() = hook; bridge_feed::PRICE_CB() = nullptr;
PriceHookSlot& PRICE_CB();
std::optional<BarFlow> flow(int window = 30);
FlowSeries flow_series(int window = 240);
std::vector<PrintTuple> recent_prints(double seconds = 3.0);
std::optional<TapeStats> tape_stats(double window = 60);
void set_delta_map(const DeltaMap* m);
void set_delta_map(const DeltaMap& m);
void set_delta_map2(const DeltaMap* m);
void set_delta_map2(const DeltaMap& m);
std::shared_ptr<const DeltaMap> delta_map();
std::vector<OptionPrint> opt_prints(double since_t);
OptionVolumeMap opt_volume();
std::optional<HedgingPressure> opt_flow(double window_s = 300.0);
std::optional<HedgingPressure> es_flow(double window_s = 300.0);
IcebergRead liquidity_dynamics();
CrossBasket cross_state(std::span<const double> rets = DEFAULT_CROSS_RETS);
CrossBasket cross_state(std::initializer_list<double> rets);
std::optional<EsState> es_state();
std::vector<CrossSample> cross_history(std::string_view root);
std::optional<SmtRead> smt_state(double win_s = 1800.0, double confirm_s = 300.0);

// Text of a level as the demonstration prints it: "(30549.5, 26.0)".
std::string level_text(const BookLevel& level);

}  // namespace bridge_feed
