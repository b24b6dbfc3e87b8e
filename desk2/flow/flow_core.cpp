/*
 * Runs the flow engines on two threads and reports through the strip, the event log and the
 * ledger. run() restores saved state, starts the slow thread and then loops over fast_pass, which
 * feeds book and prints to the engines; the slow thread goes through a table of timed stages, one
 * after another. The two meet in a few shared values: the last believed price, the index and start
 * time of the running stage, and the last strip. While a stage holds the slow thread, the fast
 * loop sends the strip in its place. stop() ends the slow thread before it saves the checkpoint.
 */
#include "desk2/flow/flow_core.h"

#include <chrono>

#include "common/errors.h"
#include "common/events_log.h"
#include "feed/measures/price_rules.h"
#include "registry/data_files.h"

namespace tarsel2 {

namespace {

// Returns a reference, so an injected client must outlive its users. The clock below follows the
// same rule.
bridge_feed::Client& client_or_default(const CoreSeams& s) { return s.client ? *s.client : bridge_feed::client(); }
const common::Clock& clock_or_default(const CoreSeams& s) { return s.clock ? *s.clock : common::system_clock(); }

// The playbook's minutes are judged by the band the due flows' frame holds: the market's.
touch_odds::Settings odds_or_default(const CoreSeams& s, const std::filesystem::path& dir) {
    // Injected odds settings are taken whole, with their own band; the frame's band is applied
    // only to settings loaded from the directory.
    if (s.odds) return *s.odds;
    touch_odds::Settings o = touch_odds::settings_from(dir);
    o.band = (s.frame ? *s.frame : due_flows::Frame::process()).settings.band;
    return o;
}

}  // namespace

FlowEngines::FlowEngines(const common::Clock& clock, bridge_feed::Client& client, const due_flows::Frame& frame,
                         due_flows::HistorySource cta_history, std::filesystem::path lab_db,
                         surface_watch::EtClock et, const reject_stats::Settings& thresholds,
                         touch_odds::OddsCache& odds_cache, touch_odds::Settings odds, input_audit::Log log)
    : ofi(clock),
      micro(clock),
      kyle(clock),
      vpin(clock),
      hawkes(clock),
      resil(clock),
      eod(frame),
      cta(frame, std::move(cta_history)),
      volctl(cta),
      svb(clock),
      har(std::move(lab_db), std::move(et), frame.settings.band),
      board(thresholds, odds_cache, clock),
      play(std::move(odds), clock),
      tide(client, clock),
      integ(log, input_audit::bridge_of(client), clock) {
    // The log is moved only here in the body, after integ has received it; moving it earlier could
    // leave integ with an empty function.
    cta.tell = std::move(log);
}

// Members are initialised in the order the class declares them, whatever the order of this list.
// Settings, clock, client, frame and odds must be declared ahead of eng, which is built from them,
// and the log callback also reads settings and clock.
FlowCore::FlowCore(Settings settings_, tarsel2_db::T2Sink& db_, CoreSeams seams, Sink sink_)
    : settings(std::move(settings_)),
      sink(std::move(sink_)),
      client_(client_or_default(seams)),
      clock_(clock_or_default(seams)),
      odds_settings_(odds_or_default(seams, settings.DIR)),
      thresholds_(seams.thresholds ? *seams.thresholds : reject_stats::settings()),
      frame_(seams.frame ? *seams.frame : due_flows::Frame::process()),
      et_(seams.et ? *seams.et : surface_watch::EtClock(clock_, common::TimeZone::new_york())),
      status_writer_(std::move(seams.status_writer)),
      odds_cache_(odds_settings_, clock_),
      db(db_),
      eng(clock_, client_, frame_, seams.cta_history ? seams.cta_history : due_flows::yahoo_history(),
          settings.DIR / data_files::GEX_LAB_DB, et_, thresholds_, odds_cache_, odds_settings_,
          [this](const std::string& line) { _ev(line); }) {
    // The table order is the run order within a pass. The period is in seconds, and the key names
    // the stage in error lines, failure counts and set_stage.
    stages_ = {
        {"1", 1.0, [this](double now) { _tick_1s(now); }},
        {"5", 5.0, [this](double now) { _tick_5s(now); }},
        {"15", 15.0, [this](double now) { _tick_bars(now); }},
        {"20", 20.0, [this](double) { _write_status(); }},
        {"60", 60.0, [this](double now) { _tick_60s(now); }},
        {"300", 300.0, [this](double) { _load_trust(); }},
    };
}

// Destroying a thread that is still joinable ends the process, so one that stop() has not dealt
// with is joined here, however long its current stage takes.
FlowCore::~FlowCore() {
    run_flag = false;
    std::lock_guard<std::mutex> g(slow_mu_);
    if (slow_th_.joinable()) slow_th_.join();
}

// A key that matches no stage changes nothing. The slow thread reads the table without a lock, so
// replace a stage before run() starts it.
void FlowCore::set_stage(const std::string& key, StageFn fn) {
    for (auto& st : stages_)
        if (st.key == key) st.fn = std::move(fn);
}

// ---- lifecycle ----------------------------------------------------------------------------------

std::optional<double> FlowCore::read_price() { return client_.live_price(); }

// Puts each new polled price through take_price once and remembers the verdict. If 100 is polled
// three times in a row, only the first poll can count as a reject, and the other two reuse its
// answer. A price of zero is treated as no price.
std::optional<double> FlowCore::_price() {
    const std::optional<double> px = client_.live_price();
    if (!px || *px == 0.0) return std::nullopt;
    // The strip sent from the fast loop comes through here too, so the gate's state must not be
    // shared unlocked with the slow thread.
    std::lock_guard<std::mutex> g(px_mu_);
    if (px_polled_ != *px) {
        px_polled_ = *px;
        double ref = px_good_.value_or(0.0);
        if (!px_good_) {
            // Before any price has been accepted, the close of the last bar is the reference; with
            // no bars either, it stays 0.0.
            const std::vector<bridge_feed::OhlcvBar> bars = client_.bars();
            if (!bars.empty()) ref = bars.back().c;
        }
        px_polled_ok_ = bridge_feed::take_price(*px, ref, px_rejects_);
        if (px_polled_ok_) {
            px_good_ = *px;
            // Published separately so that fast_pass can compare against it without taking the
            // mutex.
            px_believed_.store(*px);
        }
    }
    if (!px_polled_ok_) return std::nullopt;
    return px;
}
bridge_feed::BookLadder FlowCore::read_book() { return client_.dom(); }
std::optional<double> FlowCore::read_feed_age() { return client_.feed_age(); }
std::optional<bridge_feed::BarFlow> FlowCore::read_flow(int window) { return client_.flow(window); }

void FlowCore::run() {
    // A port list the client cannot read ends no thread: the desk goes on without those ports.
    try {
        client_.start();
    } catch (const std::exception& e) {
        _ev(std::string("FEED ") + e.what());
    }
    // Made before the slow thread starts, so the stages never see it half set.
    eng.fixed = std::make_unique<surface_watch::FixedStrike>(db, et_);
    if (!settings.NO_LOG) {
        try {
            // Also ahead of the slow thread, since the restore writes to the engines and price
            // history without a lock.
            _restore_checkpoint();
        } catch (...) {
        }
    }
    {
        // A plain thread join has no time limit. The task's future gives stop() something it can
        // wait on for a bounded time.
        std::packaged_task<void()> body([this] { _slow_loop(); });
        std::lock_guard<std::mutex> g(slow_mu_);
        slow_done_ = body.get_future();
        slow_th_ = std::thread(std::move(body));
    }
    FastTimers timers;
    while (run_flag.load()) {
        const int ms = fast_pass(timers);
        clock_.sleep(ms / 1000.0);
    }
}

void FlowCore::stop() {
    run_flag = false;
    bool ended = true;
    std::unique_lock<std::mutex> g(slow_mu_);
    // Not joinable means run() never started the thread or it was already dealt with, so there is
    // nothing to wait for.
    if (slow_th_.joinable()) {
        // The wait is real time whatever the clock: it bounds how long a closing window blocks.
        ended = slow_done_.wait_for(std::chrono::duration<double>(2.0)) == std::future_status::ready;
        if (ended)
            slow_th_.join();
        else
            slow_th_.detach();
    }
    g.unlock();
    // Taken only once the slow thread is gone, so the unlocked burst meter and price history
    // are never read while a last pass writes them.
    if (ended && !settings.NO_LOG) {
        try {
            _write_checkpoint();
        } catch (...) {
        }
    }
}

bool FlowCore::slow_running() {
    std::lock_guard<std::mutex> g(slow_mu_);
    // A zero wait only polls. Before run() there is no valid future, and the answer is false.
    return slow_done_.valid() && slow_done_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Does one round of the fast loop and returns the milliseconds to sleep before the next.
int FlowCore::fast_pass(FastTimers& t) {
    try {
        std::optional<double> px = read_price();
        // A price the slow thread's gate would refuse never reaches the book engines.
        if (px && bridge_feed::bad_print(*px, px_believed_.load())) px.reset();
        const bridge_feed::BookLadder book = read_book();
        const double now = clock_.now();
        // With one side empty the engines keep their previous state instead of taking in half a
        // book.
        if (!book.bids.empty() && !book.asks.empty()) {
            eng.ofi.update(book.bids, book.asks, px, now);
            // A crossed book has no inside market: cut at the price it would read as locked.
            if (!book.crossed) eng.micro.update(book.bids, book.asks, px, now);
            eng.resil.feed_book(book.bids, book.asks, px, now);
        }
        const double mono = clock_.monotonic();
        // Prints are fetched at most four times a second, each time reaching back 3.5 s, so
        // neighbouring reads overlap and a late one still covers the gap. The time is noted before
        // the call, so a failing fetch also waits its turn.
        if (!t.last_sweep || mono - *t.last_sweep >= 0.25) {
            t.last_sweep = mono;
            eng.resil.feed_prints(client_.recent_prints(3.5), now);
        }
        ++counts.ticks;
    } catch (...) {
        // A failed pass is not counted; the next one starts afresh.
    }
    const double mono = clock_.monotonic();
    // The slow thread sends the strip; while any stage holds it, this loop does, so the strip's
    // clock, price and book stay fresh every second.
    if (!t.last_held || mono - *t.last_held >= 1.0) {
        t.last_held = mono;
        if (slow_thread_held()) _emit_held_strip();
    }
    // The first pass finds no earlier rest and so returns REST_MS; after that it does so once per
    // REST_EVERY_S.
    if (!t.last_rest || mono - *t.last_rest >= settings.REST_EVERY_S) {
        t.last_rest = mono;
        return settings.REST_MS;
    }
    return settings.POLL_MS;
}

// ---- slow loop ----------------------------------------------------------------------------------

namespace {

// A stage that does not finish is blocked in real time, whatever the clock the stages read.
double real_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void FlowCore::_slow_loop() {
    // No stage has a time yet, so the first pass runs the whole table.
    std::vector<std::optional<double>> last(stages_.size());
    while (run_flag.load()) {
        slow_pass(last);
        clock_.sleep(0.25);
    }
}

// Stages share one thread, so a long one delays those after it. The resize lets a caller pass in
// an empty vector.
void FlowCore::slow_pass(std::vector<std::optional<double>>& last) {
    if (last.size() != stages_.size()) last.resize(stages_.size());
    for (std::size_t i = 0; i < stages_.size(); ++i) _do(i, last);
}

void FlowCore::_do(std::size_t i, std::vector<std::optional<double>>& last) {
    const Stage& st = stages_[i];
    const double mono = clock_.monotonic();
    if (last[i] && mono - *last[i] < st.period) return;
    // Stamped before the run, so the period counts from start to start and a failing stage is not
    // retried on the next pass.
    last[i] = mono;
    const double now = clock_.now();
    // The start time is stored before the index. In the other order a reader could pair the new
    // stage with the previous start and report it as held at once.
    running_since_.store(real_seconds());
    running_stage_.store(static_cast<int>(i));
    try {
        st.fn(now);
        // Success sets the count back, so it measures failures in a row.
        fail_runs_[st.key] = 0;
    } catch (...) {
        // Counting and logging can throw as well, and an exception leaving here would end the slow
        // loop.
        try {
            ++fail_runs_[st.key];
            _err(st.key, std::current_exception());
        } catch (...) {
        }
    }
    running_stage_.store(-1);
}

std::vector<std::string> FlowCore::slow_stages() const {
    // Read once into a local, because the slow thread may move on between the range test and the
    // lookup.
    const int i = running_stage_.load();
    if (i < 0 || static_cast<std::size_t>(i) >= stages_.size()) return {};
    const Stage& st = stages_[static_cast<std::size_t>(i)];
    if (real_seconds() - running_since_.load() < slow_after(st.period)) return {};
    return {st.key};
}

// A stage that began 0.4 s ago does not count as holding the thread; one that began 1.2 s ago
// does.
bool FlowCore::slow_thread_held() const {
    return running_stage_.load() >= 0 && real_seconds() - running_since_.load() >= 1.0;
}

void FlowCore::_emit_held_strip() {
    try {
        if (!sink.stripReady) return;
        StripPayload st;
        {
            // The lock covers only the copy, so the slow thread is not kept waiting while the rest
            // is gathered and sent. Without an earlier strip the payload starts from its defaults.
            std::lock_guard<std::mutex> g(strip_mu_);
            if (last_strip_) st = *last_strip_;
        }
        // Only what the bridge client and the ledger's writer give any thread; the rest is the
        // last strip's.
        st.connected = client_.connected();
        // Overwrites the copied price even when there is none now, so an old one is not shown as
        // current.
        st.px = _price();
        st.book_age = client_.book_age();
        st.book_n = client_.book_depth();
        st.ledger = db.status();
        st.ledger_queued = db.queued();
        st.ledger_reason = db.reason();
        st.slow = slow_stages();
        sink.stripReady(std::make_shared<const StripPayload>(std::move(st)));
    } catch (...) {
    }
}

std::vector<std::string> FlowCore::failing_stages() const {
    std::vector<std::string> out;
    for (const Stage& st : stages_) {
        // A stage that has not run yet has no entry and is not failing; one success takes a listed
        // stage off again.
        const auto it = fail_runs_.find(st.key);
        if (it != fail_runs_.end() && it->second >= FAILING_RUNS) out.push_back(st.key);
    }
    return out;
}

// Gives the type without its namespace and then the text: std::runtime_error with the message no
// basket reads runtime_error('no basket'). Something thrown that is not a std::exception has no
// text to show.
std::string error_repr(const std::exception_ptr& e) {
    auto short_name = [](const std::type_info& t) {
        std::string n = common::type_name(t);
        const auto colon = n.rfind("::");
        return colon == std::string::npos ? n : n.substr(colon + 2);
    };
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return short_name(typeid(ex)) + "('" + ex.what() + "')";
    } catch (...) {
        return "unknown_error()";
    }
}

void FlowCore::_err(const std::string& key, const std::exception_ptr& e) {
    const double mono = clock_.monotonic();
    const auto it = timers_.err_t.find(key);
    // One line per stage in 300 s. Suppressed errors do not move the stamp, so a stage failing
    // steadily is still reported again once the time has passed.
    if (it != timers_.err_t.end() && !(mono - it->second > 300.0)) return;
    timers_.err_t[key] = mono;
    _ev("tick[" + key + "] error: " + error_repr(e));
}

// ---- events -------------------------------------------------------------------------------------

void FlowCore::_ev(const std::string& msg) const { common::append_event(settings.EVENTS_LOG, msg, clock_); }

// Runs a write without letting its exception reach the caller. The note is kept per file and
// decides whether a failure is logged, so a disk that stays full does not fill the event log.
void FlowCore::_own_write(common::WriteFailureOnce& note, const std::filesystem::path& path,
                          const std::function<void()>& write) {
    try {
        write();
        note.succeeded();
    } catch (...) {
        if (note.failed()) _ev(common::write_failure_text(path, std::current_exception()));
    }
}

// A barrier event carries no size, half-life or outcome, so those fields keep the defaults of
// FlowEvent.
void FlowCore::_log_event(const touch_odds::BarrierEvent& e) {
    if (settings.NO_LOG) return;
    tarsel2_db::FlowEvent fe;
    fe.kind = e.kind;
    fe.side = e.side;
    fe.px = e.px;
    fe.details = e.details;
    db.log_ev(fe);
    _ev(e.kind + " " + e.details);
}

void FlowCore::_log_event(const microflow::SweepEvent& e) {
    if (settings.NO_LOG) return;
    // Filled by position, so this line has to follow the order in which FlowEvent declares its
    // members.
    const tarsel2_db::FlowEvent fe{e.kind, e.side, e.px, e.size, e.halflife_s, e.outcome, e.details};
    db.log_ev(fe);
    _ev(e.kind + " " + e.details.value_or(""));
}

// ---- later stages ------------------------------------------------------------------------------


}  // namespace tarsel2
