// The client object, its start-up, health ages, price hook and the process-wide instance.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <iterator>
#include <limits>

#include "common/format.h"
#include "feed/bridge_feed.h"
#include "platform/tarsel_paths/tarsel_paths.h"
#include "registry/ports2.h"
#include "registry/tarsel_instruments.h"

namespace bridge_feed {

// Builds the client, starts its threads, answers its health ages and holds the single instance
// behind the free functions. The first call of client() makes that instance from the environment
// and the instrument registry, and start() then hands the reader loops to spawn_. Those loops
// write _state under _lock, while the ages here copy one stamp under the same lock and compute
// after releasing it. A new price hook is published first and then waits on that lock for the old
// one to finish.
Settings settings_from(const common::Env& env, int port, bool chain2) {
    Settings s;
    s.PORT = port;
    s.MOCK = env.get("QW_MOCK").value_or("0") == "1";
    s.chain2 = chain2;
    return s;
}

std::vector<std::int64_t> start_ports2(const Settings& settings, const common::Env& env) {
    std::vector<std::int64_t> out;
    if (settings.MOCK || !settings.chain2) return out;
    for (const auto& piece : tarsel_instruments::port_pieces(tarsel_instruments::ports2_text(env))) {
        // The first bad piece ends the call, so a caller gets the whole list or none of it.
        if (!piece.port) throw PortListError(fmt::format("GEX_PORTS2: '{}' is not a port number", piece.text));
        out.push_back(*piece.port);
    }
    return out;
}

// ---- records ----

std::string level_text(const BookLevel& level) {
    return fmt::format("({}, {})", common::shortest_repr(level.price), common::shortest_repr(level.size));
}

// ---- price hook ----

PriceHookSlot& PriceHookSlot::operator=(PriceHook hook) {
    std::shared_ptr<const PriceHook> next;
    // An empty hook leaves the pointer null instead of wrapping an uncallable function, so load()
    // and operator bool report a cleared slot.
    if (hook) next = std::make_shared<const PriceHook>(std::move(hook));
    // The store must come before the wait below: in the other order a message applied between the
    // two could still start the previous hook.
    hook_.store(std::move(next));
    // The hook only runs inside the dispatcher's hold of the lock: once the lock is free, the
    // previous hook has returned. From inside the hook itself the wait would never end.
    if (owner_.hook_thread_.load() != std::this_thread::get_id()) {
        // Taken only to wait, then released at once. _lock is not re-entrant, so code that holds
        // it outside the hook must not assign a hook.
        std::lock_guard<std::mutex> g(owner_._lock);
    }
    return *this;
}

// ---- client ----

Client::Client(Settings settings, Seams seams)
    : T0((seams.clock ? seams.clock : &common::system_clock())->now()),
      settings_(std::move(settings)),
      clock_(seams.clock ? seams.clock : &common::system_clock()),
      env_(seams.env ? seams.env : &common::system_env()),
      spawn_(std::move(seams.spawn)),
      wait_(std::move(seams.wait)),
      probe_dir_(std::move(seams.probe_dir)),
      zone_(common::TimeZone::new_york()) {
    // T0 is declared ahead of clock_ and so initialised first, which is why its initialiser picks
    // the clock itself. The tasks capture this, so a client must outlive the threads it spawns.
    if (!spawn_) {
        spawn_ = [](ThreadTask task) { std::thread(std::move(task.run)).detach(); };
    }
}

void Client::wait(double seconds) const {
    if (wait_) wait_(seconds);
    else clock_->sleep(seconds);
}

std::filesystem::path Client::probe_path() const {
    // The library is linked into the program, so the log goes beside the program's file.
    return (probe_dir_ ? *probe_dir_ : tarsel_paths::program_dir()) / "probe_log.txt";
}

void Client::start() {
    bool expected = false;
    // The exchange lets exactly one caller through, even when several arrive together. The others
    // return at once, possibly before the threads have been spawned.
    if (!_started.compare_exchange_strong(expected, true)) return;

    ThreadTask primary;
    if (settings_.MOCK) {
        primary.kind = ThreadTask::Kind::mock;
        primary.run = [this] { _mock(); };
    } else {
        primary.kind = ThreadTask::Kind::reader;
        primary.run = [this] { _reader(); };
    }
    spawn_(std::move(primary));

    if (settings_.MOCK || !settings_.chain2) return;
    for (const auto& piece : tarsel_instruments::port_pieces(tarsel_instruments::ports2_text(*env_))) {
        const auto port = piece.port;
        if (!port) throw PortListError(fmt::format("GEX_PORTS2: '{}' is not a port number", piece.text));
        ThreadTask task;
        task.kind = ThreadTask::Kind::reader2;
        task.port = *port;
        // The port is captured by value because the loop variable is gone by the time the thread
        // runs.
        task.run = [this, p = *port] { _reader2(p); };
        spawn_(std::move(task));
    }
}

bool Client::connected() {
    std::lock_guard<std::mutex> g(_lock);
    return _state.connected;
}

// Absent before start(). After it, a silent feed is aged from T0, the time the client was built:
// with T0 = 1000 and now = 1012 the age is 12, and a message stamped 1010 makes it 2.
std::optional<double> Client::feed_age() {
    if (!_started.load()) return std::nullopt;
    double since;
    {
        std::lock_guard<std::mutex> g(_lock);
        since = _state.feed_t.value_or(T0);
    }
    // The clock is read after the stamp was copied; read earlier, a message arriving in between
    // could give a negative age.
    return clock_->now() - since;
}

std::optional<double> Client::refused_age() {
    if (!_started.load()) return std::nullopt;
    std::optional<double> since;
    {
        std::lock_guard<std::mutex> g(_lock);
        since = _state.refused_t;
    }
    // There is no fallback to T0 here, so a started client without refusals stays distinct from
    // one that has just refused a message.
    if (!since) return std::nullopt;
    return clock_->now() - *since;
}

// Reads dom_t, which only applied book messages set, so this age can grow while quotes keep
// feed_age() small.
std::optional<double> Client::book_age() {
    if (!_started.load()) return std::nullopt;
    double since;
    {
        std::lock_guard<std::mutex> g(_lock);
        since = _state.dom_t.value_or(T0);
    }
    return clock_->now() - since;
}

// 17:59 in New York plus 6 h is 23:59 of the same date and 18:00 is 00:00 of the next, so the key
// changes at 18:00.
std::int64_t Client::session_key(double epoch) const { return common::session_id(epoch, zone_); }

// ---- the process-wide client ----

Client& client() {
    // A function-local static is initialised once, with concurrent first callers waiting for it.
    // Only the pointer is static, so no destructor runs at exit under the detached threads.
    static Client* const instance = [] {
        const auto& reg = tarsel_instruments::registry();
        Settings s = settings_from(common::system_env(), reg.PORT, reg.I.chain2);
        const auto band = [](const tarsel_instruments::PlausibleBand& b) {
            // Filled by position: all four members are doubles, so reordering Band would mix up
            // limits without a compile error.
            return Band{b.px_lo, b.px_hi, b.max_print, b.max_opt_print};
        };
        s.band = band(reg.I.band);
        // Without an ES entry es_band keeps the wide defaults of Band.
        if (const auto* es = tarsel_instruments::find_instrument("ES")) s.es_band = band(es->band);
        return new Client(std::move(s));
    }();
    return *instance;
}

void start() { client().start(); }
// Asking for health builds the client, and so fixes T0, but starts no thread.
bool connected() { return client().connected(); }
std::optional<double> feed_age() { return client().feed_age(); }
std::optional<double> book_age() { return client().book_age(); }
std::optional<double> refused_age() { return client().refused_age(); }
std::optional<double> live_price() { return client().live_price(); }
BookLadder dom() { return client().dom(); }
int book_depth() { return client().book_depth(); }
LevelAges book_level_ages() { return client().book_level_ages(); }
void consume(double lo, double hi) { client().consume(lo, hi); }
std::vector<OhlcvBar> bars() { return client().bars(); }
std::vector<TimedBar> bars_t() { return client().bars_t(); }
ChainSnapshot chain_state(double max_age) { return client().chain_state(max_age); }
ChainSnapshot chain2_state(std::optional<std::int64_t> port, double max_age) {
    return client().chain2_state(port, max_age);
}
// Returned by reference, so that an assignment reaches the client's own slot and runs its wait.
PriceHookSlot& PRICE_CB() { return client().PRICE_CB; }

}  // namespace bridge_feed
