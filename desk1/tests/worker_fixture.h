/*
 * Lets a test drive a worker core by hand: set the fields of Rig, push bridge lines in with
 * feed(), run a pass on core(), then read the results from Emitted and the event list. The client
 * and the core share one StepClock, so a single advance ages the quotes and the worker's timers
 * together. The seams read the rig's fields when they are called, so a chain, a scale or the
 * missing-bridge flag may change between passes, while settings belong before the first core()
 * call. make_table gives a finished table for the proxy chain, and opt_lines gives the text that
 * the bridge client parses.
 */
#pragma once
// A worker core on a thread-less bridge client, a stepping clock and recorded emissions.
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/env.h"
#include "desk1/worker_core/worker_core.h"
#include "feed/bridge_feed.h"
#include "gamma/gex.h"
#include "testing/temp_dir.h"

namespace worker_testing {

// Wall and monotonic time set by hand; sleep() records and advances both, and may run a hook.
class StepClock final : public common::Clock {
public:
    double now() const override { return now_.load(); }
    double monotonic() const override { return mono_.load(); }
    void sleep(double s) const override {
        {
            // The lock ends with this block, before the hook runs. The hook may call sleeps(),
            // which takes the same non-recursive mutex and would otherwise deadlock.
            std::lock_guard<std::mutex> g(mu_);
            sleeps_.push_back(s);
        }
        now_.store(now_.load() + s);
        mono_.store(mono_.load() + s);
        if (on_sleep) on_sleep(s);
    }
    void advance(double s) {
        now_.store(now_.load() + s);
        mono_.store(mono_.load() + s);
    }
    // Moves monotonic time alone and leaves wall time where it was, so a throttle can be tested on
    // exact call times.
    void set_mono(double m) { mono_.store(m); }
    void set_now(double t) { now_.store(t); }
    std::vector<double> sleeps() const {
        std::lock_guard<std::mutex> g(mu_);
        return sleeps_;
    }
    // Runs on the sleeping thread after both times have moved; a test can stop a loop from here
    // after a given number of sleeps.
    std::function<void(double)> on_sleep;

private:
    // The chains below carry their expiry as fixed text, so another start time changes their time
    // to expiry.
    mutable std::atomic<double> now_{1'700'000'000.0};
    mutable std::atomic<double> mono_{0.0};
    mutable std::mutex mu_;
    mutable std::vector<double> sleeps_;
};

// Everything the worker emitted, in order.
struct Emitted {
    std::mutex mu;
    std::vector<std::string> log;  // "gamma", "candles", "refs", "tick", "live", "dom", "status:<text>"
    std::vector<gex_glowmap::GammaFrame> frames;
    std::vector<gex_glowmap::BarArray> bars;
    std::vector<gex_glowmap::SessionRefs> refs;
    std::vector<std::pair<double, double>> ticks, lives;
    std::vector<std::pair<bridge_feed::BookSide, bridge_feed::BookSide>> doms;
    std::vector<std::string> statuses;

    // Takes mu itself, so it must not be called where mu is already held; the callbacks in sink()
    // therefore write to log directly.
    void add(const std::string& what) {
        std::lock_guard<std::mutex> g(mu);
        log.push_back(what);
    }
    // Each callback stores its value and its log entry under one lock, so the two agree. The
    // callbacks hold this, so the object must outlive the core that uses them.
    gex_glowmap::WorkerSink sink() {
        gex_glowmap::WorkerSink s;
        s.gammaReady = [this](gex_glowmap::GammaFrame f) { std::lock_guard<std::mutex> g(mu); frames.push_back(std::move(f)); log.push_back("gamma"); };
        s.candlesReady = [this](gex_glowmap::BarArray b) { std::lock_guard<std::mutex> g(mu); bars.push_back(std::move(b)); log.push_back("candles"); };
        s.refsReady = [this](gex_glowmap::SessionRefs r) { std::lock_guard<std::mutex> g(mu); refs.push_back(std::move(r)); log.push_back("refs"); };
        s.priceTick = [this](double p, double t) { std::lock_guard<std::mutex> g(mu); ticks.emplace_back(p, t); log.push_back("tick"); };
        s.priceLive = [this](double p, double t) { std::lock_guard<std::mutex> g(mu); lives.emplace_back(p, t); log.push_back("live"); };
        s.domReady = [this](bridge_feed::BookSide b, bridge_feed::BookSide a, bool) { std::lock_guard<std::mutex> g(mu); doms.emplace_back(std::move(b), std::move(a)); log.push_back("dom"); };
        s.status = [this](std::string t) { std::lock_guard<std::mutex> g(mu); statuses.push_back(t); log.push_back("status:" + t); };
        return s;
    }
};

// A synthetic option chain priced at iv 0.2: strikes spot*(1 + i*step) for i in [-n, n], calls
// and puts, open interest from oi(i, call).
inline gex::OptionChainTable make_table(double spot, int n, double step, double T,
                                        const std::function<double(int, bool)>& oi) {
    gex::OptionChainTable t;
    t.exp.emplace();
    // Gives 2 * (2n + 1) rows, strikes ascending and the call before the put: n = 12 makes 50.
    // Every column gets one entry per row, since rows are matched by index.
    for (int i = -n; i <= n; ++i) {
        for (const bool call : {true, false}) {
            t.strike.push_back(std::round(spot * (1.0 + i * step) * 100.0) / 100.0);
            t.kind.push_back(call ? "call" : "put");
            t.oi.push_back(oi(i, call));
            t.iv.push_back(0.2);
            t.T.push_back(T);
            t.cgamma.push_back(0.0);
            t.vol.push_back(0.0);
            t.exp->push_back("2023-11-24");
        }
    }
    return t;
}

// Bridge "opt" lines for a chain around spot at iv, expiring 10 days after the fixed clock.
inline std::vector<std::string> opt_lines(double spot, int n, double step, double iv,
                                          const std::function<double(int, bool)>& oi,
                                          bool with_spot = true,
                                          const std::string& exp = "2023-11-24") {
    std::vector<std::string> out;
    // Prices the quotes only. A caller that passes another exp changes the text of the lines,
    // while the prices still assume ten days.
    const double T = 10.0 / 365.0;
    for (int i = -n; i <= n; ++i) {
        // Strikes land on multiples of 5: spot 5000 with step 0.005 gives 5075 at i = 3 and 4950
        // at i = -2.
        const double k = std::round(spot * (1.0 + i * step) / 5.0) * 5.0;
        for (const char* cp : {"C", "P"}) {
            const double px = gex::bs_price(spot, k, T, iv, cp[0] == 'C' ? "call" : "put");
            // The floors keep the bid positive and below the ask even where the model price is
            // almost nothing: 0.001 becomes 0.05 and 0.10.
            const double bid = std::max(px * 0.99, 0.05), ask = std::max(px * 1.01, 0.10);
            // The object is left open here so that the spot can be added as "u"; the closing brace
            // follows at push_back.
            std::string line = fmt::format(R"({{"type":"opt","exp":"{}","k":{},"cp":"{}","bid":{},"ask":{},"oi":{})",
                                           exp, k, cp, bid, ask, oi(i, cp[0] == 'C'));
            if (with_spot) line += fmt::format(R"(,"u":{})", spot);
            out.push_back(line + "}");
        }
    }
    return out;
}

struct Rig {
    Rig() : Rig(base_settings("quantower")) {}
    explicit Rig(gex_glowmap::Settings s, bool proxy = false, std::string code = "ES") {
        bridge_feed::Seams bs;
        bs.clock = &clock;
        bs.env = &env;
        // Drops the task, so no thread starts and lines enter only through feed().
        bs.spawn = [](bridge_feed::ThreadTask) {};
        bs.probe_dir = dir.path();
        client = std::make_unique<bridge_feed::Client>(bridge_feed::Settings{}, std::move(bs));
        config.settings = std::move(s);
        config.proxy_chain = proxy;
        config.CODE = std::move(code);
        seams.clock = &clock;
        seams.bridge = [this]() -> bridge_feed::Client& {
            if (bridge_missing) throw std::runtime_error("bridge_feed unavailable");
            return *client;
        };
        // Counts the call before it can fail, and returns a copy, so the pass cannot alter the
        // test's chain.
        seams.fetch_chain = [this](std::string_view, int) {
            ++chain_calls;
            if (!proxy_chain) throw std::runtime_error("CBOE unreachable");
            return *proxy_chain;
        };
        seams.nq_scale = [this] {
            ++scale_calls;
            return scale;
        };
        seams.ev = [this](std::string_view m) {
            std::lock_guard<std::mutex> g(ev_mu);
            events.emplace_back(m);
        };
        seams.data_dir = dir.path();
        seams.broker = []() -> std::shared_ptr<broker_feed::Feed> { throw broker_feed::BrokerError("broker_feed: no broker feed installed"); };
        seams.macro = []() -> std::shared_ptr<macro_mood::Mood> { throw macro_mood::MacroError("macro_mood: none"); };
    }
    static gex_glowmap::Settings base_settings(std::string source) {
        gex_glowmap::Settings s;
        s.SOURCE = std::move(source);
        s.FUT_TICKER = "MES=F";
        s.INTERNAL_PARQUET = "/nonexistent/nq_1min_continuous.parquet";
        return s;
    }
    // Built on first use, so that a test can still change config after constructing the rig.
    gex_glowmap::WorkerCore& core() {
        if (!core_) core_ = std::make_unique<gex_glowmap::WorkerCore>(config, seams, out.sink());
        return *core_;
    }
    // The line is applied on the calling thread, so its effect is there when feed() returns.
    void feed(const std::string& line) { client->_apply_line(line); }
    void feed(const std::vector<std::string>& lines) {
        for (const auto& l : lines) client->_apply_line(l);
    }
    std::vector<std::string> events_copy() {
        std::lock_guard<std::mutex> g(ev_mu);
        return events;
    }

    StepClock clock;
    common::MapEnv env;
    testing_support::TempDir dir;
    std::unique_ptr<bridge_feed::Client> client;
    gex_glowmap::WorkerConfig config;
    gex_glowmap::WorkerSeams seams;
    Emitted out;
    bool bridge_missing = false;
    std::optional<std::pair<double, gex::OptionChainTable>> proxy_chain;
    gex::ScalePair scale;
    int chain_calls = 0;
    int scale_calls = 0;
    std::mutex ev_mu;
    std::vector<std::string> events;
    // Declared last and so destroyed first, while the clock, the client and the sink's target
    // still exist.
    std::unique_ptr<gex_glowmap::WorkerCore> core_;
};

}  // namespace worker_testing
