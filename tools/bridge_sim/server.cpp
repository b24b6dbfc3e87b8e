// The loopback server: one listener per port, one generator thread stepping the simulation in
// real time, one network thread writing to every connection. The generator hands each new
// connection its opening lines at a step boundary and then every step's batch, so all
// connections of a port receive the same lines from the moment they join.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/clock.h"
#include "tools/bridge_sim/bridge_sim.h"
#include "tools/bridge_sim/net.h"
#include "tools/bridge_sim/market.h"
#include "tools/bridge_sim/replay.h"

namespace bridge_sim {

namespace {

using asio::ip::tcp;
using Batch = std::shared_ptr<const std::string>;
using SteadyClock = std::chrono::steady_clock;

// Windows refuses a bind on a port held for exclusive use with "access denied".
bool is_port_taken(const std::error_code& ec) {
#ifdef _WIN32
    if (ec == asio::error::access_denied) return true;
#endif
    return ec == asio::error::address_in_use;
}

// A connection that falls this far behind is dropped: it no longer gets the stream anyway.
constexpr std::size_t MAX_QUEUED_BYTES = 256u << 20;
// A playback waits while this much is still queued, so a fast replay cannot flood memory.
constexpr std::size_t REPLAY_HIGH_WATER = 8u << 20;
constexpr std::size_t REPLAY_CHUNK = 1u << 20;
constexpr std::size_t MAX_GATHER = 64;

// The line feed makes this a complete line whose JSON breaks off after the price key.
const Batch& broken_line() {
    static const Batch b = std::make_shared<const std::string>("{\"type\":\"quote\",\"price\":\n");
    return b;
}

// A whole message with an impossible price and no line feed: a client must never apply it.
const std::string& unterminated_line() {
    static const std::string s = "{\"type\":\"quote\",\"price\":1.25,\"vol\":1}";
    return s;
}

enum class Stream { primary, secondary_full, secondary_options, replay };

struct Hub;

// One client connection. Output goes through queue_, with one write in flight at a time, and its
// state is used on the network thread without locks. Pending timers and writes hold a shared
// pointer to the session, so it can outlive its removal from the hub.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket sock, Hub& hub, std::uint64_t id) : sock_(std::move(sock)), hub_(hub), id_(id) {}

    tcp::socket& socket() { return sock_; }
    std::uint64_t id() const { return id_; }
    bool open() const { return !closed_; }

    // The opening lines, then the faults start counting.
    void begin(Batch opening, const std::vector<Fault>& faults);
    void send(const Batch& b);
    void start_replay(std::shared_ptr<const Recording> rec, bool loop);
    void shut();

private:
    enum class End { none, close, reset, truncate };

    void arm_broken(asio::steady_timer* t, SteadyClock::duration period);
    void write_more();
    void end(End how);
    void finish_end();
    void replay_pump();

    tcp::socket sock_;
    Hub& hub_;
    std::uint64_t id_;
    // The first inflight_ entries belong to the current write; end() and the silent fault drop
    // only the entries behind them.
    std::deque<Batch> queue_;
    std::size_t queued_ = 0;
    std::size_t inflight_ = 0;  // batches at the front of queue_ being written
    bool closed_ = false;
    bool silent_ = false;
    End end_ = End::none;
    // Held by pointer so that a timer's address stays the same when the vector grows; arm_broken()
    // keeps that address between shots.
    std::vector<std::unique_ptr<asio::steady_timer>> timers_;
    // Playback.
    std::shared_ptr<const Recording> rec_;
    bool loop_ = false;
    std::size_t next_ = 0;
    SteadyClock::time_point replay_start_;
    std::unique_ptr<asio::steady_timer> replay_timer_;
};

// One listening port with its connections. On a simulated port a session is parked in pending by
// the network thread, taken from there by the generator, and posted back with its opening lines to
// enter sessions.
struct Hub {
    Hub(asio::io_context& io, Stream s) : acceptor(io), stream(s) {}
    tcp::acceptor acceptor;
    Stream stream;
    int port = 0;
    // Network thread only.
    std::vector<std::shared_ptr<Session>> sessions;
    // Accepted, waiting for the generator's opening lines.
    std::mutex pending_mutex;
    std::vector<std::shared_ptr<Session>> pending;
    // On a simulated port the generator raises this before it posts the join, so deliver() does
    // not take the port for empty and skip the batch of the very step a first client joins on.
    std::atomic<int> members{0};
    // Set by the server.
    std::function<void(const std::shared_ptr<Session>&)> on_closed;
};

void Session::begin(Batch opening, const std::vector<Fault>& faults) {
    send(opening);
    auto self = shared_from_this();
    for (const Fault& f : faults) {
        auto timer = std::make_unique<asio::steady_timer>(sock_.get_executor());
        auto* t = timer.get();
        const auto after = std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(f.seconds));
        t->expires_after(after);
        timers_.push_back(std::move(timer));
        if (f.kind == FaultKind::broken) {
            arm_broken(t, after);
            continue;
        }
        const FaultKind kind = f.kind;
        t->async_wait([self, kind](std::error_code ec) {
            // The wait ends with an error when shut() cancels it; the open() test covers a timer
            // that had already expired by then.
            if (ec || !self->open()) return;
            switch (kind) {
                case FaultKind::close: self->end(End::close); break;
                case FaultKind::reset: self->end(End::reset); break;
                case FaultKind::truncate: self->end(End::truncate); break;
                case FaultKind::silent:
                    self->silent_ = true;
                    while (self->queue_.size() > self->inflight_) {
                        self->queued_ -= self->queue_.back()->size();
                        self->queue_.pop_back();
                    }
                    break;
                case FaultKind::broken: break;
            }
        });
    }
}

void Session::arm_broken(asio::steady_timer* t, SteadyClock::duration period) {
    // Repeats every period until the connection ends.
    t->async_wait([self = shared_from_this(), t, period](std::error_code ec) {
        if (ec || !self->open()) return;
        self->send(broken_line());
        t->expires_after(period);
        self->arm_broken(t, period);
    });
}

// Starts a write only when none is in flight. Otherwise the batch waits until the completion
// handler calls write_more(), so batches leave in order and their bytes do not mix.
void Session::send(const Batch& b) {
    if (closed_ || silent_ || end_ != End::none || b->empty()) return;
    queue_.push_back(b);
    queued_ += b->size();
    if (queued_ > MAX_QUEUED_BYTES) {
        end(End::reset);
        return;
    }
    if (inflight_ == 0) write_more();
}

// Gathers several batches into one write. With 100 queued, 64 go out now and inflight_ becomes 64;
// the other 36 follow when the handler calls this again.
void Session::write_more() {
    if (closed_ || queue_.empty()) return;
    std::vector<asio::const_buffer> bufs;
    const std::size_t n = std::min(queue_.size(), MAX_GATHER);
    for (std::size_t i = 0; i < n; ++i) bufs.emplace_back(asio::buffer(*queue_[i]));
    inflight_ = n;
    asio::async_write(sock_, bufs, [self = shared_from_this()](std::error_code ec, std::size_t) {
        // shut() may have emptied the queue while the write was pending, hence the second
        // condition.
        for (std::size_t i = 0; i < self->inflight_ && !self->queue_.empty(); ++i) {
            self->queued_ -= self->queue_.front()->size();
            self->queue_.pop_front();
        }
        self->inflight_ = 0;
        if (ec) {
            self->shut();
            return;
        }
        if (self->end_ != End::none) {
            self->finish_end();
            return;
        }
        self->write_more();
    });
}

void Session::end(End how) {
    if (closed_ || end_ != End::none) return;
    end_ = how;
    // What is not on the wire yet is dropped; the write in flight completes first.
    while (queue_.size() > inflight_) {
        queued_ -= queue_.back()->size();
        queue_.pop_back();
    }
    if (inflight_ == 0) finish_end();
}

void Session::finish_end() {
    std::error_code ec;
    switch (end_) {
        case End::reset:
            // With a linger time of zero, closing the socket discards unsent data and sends a TCP
            // reset instead of an orderly end.
            sock_.set_option(asio::socket_base::linger(true, 0), ec);
            shut();
            return;
        case End::truncate:
            // Written straight to the socket, because send() refuses everything once end_ is set.
            // No other write is under way here, so the bytes cannot mix with a batch.
            asio::async_write(sock_, asio::buffer(unterminated_line()),
                              [self = shared_from_this()](std::error_code, std::size_t) {
                                  std::error_code e;
                                  self->sock_.shutdown(tcp::socket::shutdown_send, e);
                                  self->shut();
                              });
            end_ = End::close;  // a second call only closes
            inflight_ = 1;      // nothing else is written meanwhile
            return;
        case End::close:
        case End::none:
            sock_.shutdown(tcp::socket::shutdown_send, ec);
            shut();
            return;
    }
}

// Ends the connection at most once, as closed_ is set before anything else. Cancelling the timers
// releases the session references held by their handlers, which would otherwise keep it in memory
// until a distant fault time.
void Session::shut() {
    if (closed_) return;
    closed_ = true;
    std::error_code ec;
    sock_.close(ec);
    for (auto& t : timers_) t->cancel();
    if (replay_timer_) replay_timer_->cancel();
    queue_.clear();
    queued_ = 0;
    if (hub_.on_closed) hub_.on_closed(shared_from_this());
}

// Each connection plays the recording from its own start: the lines are shared and read-only,
// while next_ and replay_start_ belong to the session.
void Session::start_replay(std::shared_ptr<const Recording> rec, bool loop) {
    rec_ = std::move(rec);
    loop_ = loop;
    next_ = 0;
    replay_start_ = SteadyClock::now();
    replay_timer_ = std::make_unique<asio::steady_timer>(sock_.get_executor());
    replay_pump();
}

void Session::replay_pump() {
    if (closed_ || silent_ || end_ != End::none) return;
    const auto& lines = rec_->lines;
    const auto& due = rec_->due;
    auto wait = SteadyClock::duration::zero();
    if (queued_ > REPLAY_HIGH_WATER) {
        wait = std::chrono::milliseconds(5);
    } else {
        const double elapsed =
            std::chrono::duration<double>(SteadyClock::now() - replay_start_).count();
        auto batch = std::make_shared<std::string>();
        while (next_ < lines.size() && due[next_] <= elapsed && batch->size() < REPLAY_CHUNK) {
            *batch += lines[next_];
            batch->push_back('\n');
            ++next_;
        }
        if (!batch->empty()) send(batch);
        if (next_ >= lines.size()) {
            if (!loop_ || lines.empty()) return;  // the connection stays open and quiet
            next_ = 0;
            replay_start_ = SteadyClock::now();
        } else if (due[next_] > elapsed) {
            wait = std::chrono::duration_cast<SteadyClock::duration>(
                std::chrono::duration<double>(due[next_] - elapsed));
        }
    }
    replay_timer_->expires_after(wait);
    replay_timer_->async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec) self->replay_pump();
    });
}

}  // namespace

// Splits the text at the first colon, so "broken:2.5" gives a broken line every 2.5 seconds.
// Malformed input of whatever kind throws std::invalid_argument with the same message.
Fault parse_fault(std::string_view text) {
    const auto colon = text.find(':');
    const std::string bad = "bad fault '" + std::string(text) +
                            "' (close, reset, broken, truncate or silent, then ':' and seconds)";
    if (colon == std::string_view::npos) throw std::invalid_argument(bad);
    const std::string_view kind = text.substr(0, colon);
    const std::string secs(text.substr(colon + 1));
    Fault f{};
    if (kind == "close")
        f.kind = FaultKind::close;
    else if (kind == "reset")
        f.kind = FaultKind::reset;
    else if (kind == "broken")
        f.kind = FaultKind::broken;
    else if (kind == "truncate")
        f.kind = FaultKind::truncate;
    else if (kind == "silent")
        f.kind = FaultKind::silent;
    else
        throw std::invalid_argument(bad);
    // stod stops at the first character it cannot use: for "5s" it returns 5 and sets used to 1,
    // which differs from the length 2 and is rejected below. The range check also turns away NaN,
    // and its upper limit keeps the later conversion to clock ticks from overflowing.
    std::size_t used = 0;
    try {
        f.seconds = std::stod(secs, &used);
    } catch (const std::exception&) {
        throw std::invalid_argument(bad);
    }
    // A zero period would make the broken-line fault spin.
    if (used != secs.size() || !(f.seconds > 0.0) || f.seconds > 1e7) throw std::invalid_argument(bad);
    return f;
}

// Two threads share this state. The generator alone steps sim, the network thread runs io and
// works on each hub's sessions, and they meet in the pending lists, the atomic counters and the
// work posted to io.
struct Server::Impl {
    explicit Impl(ServerConfig c) : cfg(std::move(c)) {}

    ServerConfig cfg;
    asio::io_context io;
    std::vector<std::unique_ptr<Hub>> hubs;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread io_thread;
    std::thread gen_thread;
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stopping = false;
    bool started = false;
    bool stopped = false;
    std::atomic<std::size_t> open{0};
    std::atomic<std::uint64_t> next_id{1};
    std::unique_ptr<Simulation> sim;
    std::shared_ptr<const Recording> recording;

    void listen(Hub& hub, int port);
    void accept(Hub& hub);
    void generate();
    void deliver(Hub& hub, const std::string& lines);
    void close_all();
};

// Each step runs only while ec is clear, so the error reported is the first one. The address
// option has to be set before bind to have an effect.
void Server::Impl::listen(Hub& hub, int port) {
    std::error_code ec;
    const tcp::endpoint ep(asio::ip::make_address(HOST), static_cast<unsigned short>(port));
    hub.acceptor.open(ep.protocol(), ec);
#ifdef _WIN32
    // Windows' SO_REUSEADDR would let a second listener share the port; exclusive use makes the
    // bind fail while a listener holds it (and a restart binds despite TIME_WAIT without help).
    using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (!ec) hub.acceptor.set_option(exclusive_address_use(true), ec);
#else
    // Lets a restart bind while old connections linger in TIME_WAIT; a live listener still
    // makes the bind fail.
    if (!ec) hub.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) hub.acceptor.bind(ep, ec);
    if (!ec) hub.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        const std::string why = is_port_taken(ec) ? "the port is already in use (is another bridge running?)"
                                                  : ec.message();
        throw ListenError(fmt::format("cannot listen on {}:{}: {}", HOST, port, why));
    }
    // Read back because port 0 lets the system choose a free one.
    hub.port = hub.acceptor.local_endpoint().port();
    // A session that closed before its join is not in the list, so members is left alone here; the
    // join handler in generate() takes that count back.
    hub.on_closed = [this, &hub](const std::shared_ptr<Session>& s) {
        auto& v = hub.sessions;
        const auto it = std::find(v.begin(), v.end(), s);
        if (it != v.end()) {
            v.erase(it);
            --hub.members;
        }
        --open;
        if (cfg.log) fmt::print(stderr, "bridge_sim: connection {} on port {} closed\n", s->id(), hub.port);
    };
}

void Server::Impl::accept(Hub& hub) {
    hub.acceptor.async_accept([this, &hub](std::error_code ec, tcp::socket sock) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !hub.acceptor.is_open()) return;
            accept(hub);  // a failed accept (out of descriptors, say) costs that connection only
            return;
        }
        std::error_code e;
        // Turns off Nagle's algorithm, which could hold small batches back while earlier data is
        // unacknowledged.
        sock.set_option(tcp::no_delay(true), e);
        auto s = std::make_shared<Session>(std::move(sock), hub, next_id++);
        ++open;
        if (cfg.log) fmt::print(stderr, "bridge_sim: connection {} on port {}\n", s->id(), hub.port);
        // A replay needs no opening lines from the generator, so the session starts here; the
        // empty opening sends nothing, but begin() still arms the faults.
        if (hub.stream == Stream::replay) {
            hub.sessions.push_back(s);
            ++hub.members;
            s->begin(std::make_shared<const std::string>(), cfg.faults);
            s->start_replay(recording, cfg.loop);
        } else {
            std::lock_guard lock(hub.pending_mutex);
            hub.pending.push_back(std::move(s));
        }
        accept(hub);
    });
}

// The lines are copied once into a batch that all sessions of the port share, so the network
// thread can write it while the generator moves on.
void Server::Impl::deliver(Hub& hub, const std::string& lines) {
    if (lines.empty() || hub.members.load() == 0) return;
    Batch b = std::make_shared<const std::string>(lines);
    asio::post(io, [&hub, b] {
        for (std::size_t i = 0; i < hub.sessions.size();) {
            // This copy keeps the session alive through send(), which may erase it from the list.
            auto s = hub.sessions[i];
            s->send(b);
            // A send can end the session, which removes it from the list.
            if (i < hub.sessions.size() && hub.sessions[i] == s) ++i;
        }
    });
}

// Joins come before the step: the opening shows the market as it stands, and the batch posted
// after it carries the next change. Posting both in that order to the one network thread keeps a
// client from missing or repeating a step.
void Server::Impl::generate() {
    const auto dt = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(sim->dt()));
    auto next = SteadyClock::now();
    for (;;) {
        for (auto& hub : hubs) {
            std::vector<std::shared_ptr<Session>> joining;
            {
                std::lock_guard lock(hub->pending_mutex);
                joining.swap(hub->pending);
            }
            for (auto& s : joining) {
                std::string opening;
                if (hub->stream == Stream::primary)
                    opening = sim->primary().connect_full(sim->time());
                else if (hub->stream == Stream::secondary_full)
                    opening = sim->secondary()->connect_full(sim->time());
                else
                    opening = sim->secondary()->connect_options(sim->time());
                ++hub->members;
                Hub* h = hub.get();
                Batch b = std::make_shared<const std::string>(std::move(opening));
                asio::post(io, [this, h, s, b] {
                    if (!s->open()) {
                        --h->members;
                        return;
                    }
                    h->sessions.push_back(s);
                    s->begin(b, cfg.faults);
                });
            }
        }
        // Stamped with the wall clock, so a lagging generator never sends stale times.
        sim->step(common::system_clock().now());
        for (auto& hub : hubs) {
            if (hub->stream == Stream::primary)
                deliver(*hub, sim->primary_batch());
            else if (hub->stream == Stream::secondary_full)
                deliver(*hub, sim->secondary_batch());
            else
                deliver(*hub, sim->secondary_options_batch());
        }
        // Adding dt to the last deadline instead of to the current time keeps step work from
        // adding up as drift. After a shorter delay the overdue deadlines pass without waiting
        // until the loop has caught up.
        next += dt;
        const auto now = SteadyClock::now();
        // After a stall (a suspended machine, an overloaded one) go on from now, no catch-up.
        if (now - next > std::chrono::seconds(2)) next = now;
        std::unique_lock lock(stop_mutex);
        if (stop_cv.wait_until(lock, next, [this] { return stopping; })) return;
    }
}

void Server::Impl::close_all() {
    for (auto& hub : hubs) {
        std::error_code ec;
        hub->acceptor.close(ec);
        // A copy, because shut() calls on_closed, which erases from hub->sessions during the loop.
        std::vector<std::shared_ptr<Session>> all = hub->sessions;
        {
            std::lock_guard lock(hub->pending_mutex);
            all.insert(all.end(), hub->pending.begin(), hub->pending.end());
            hub->pending.clear();
        }
        for (auto& s : all) s->shut();
        hub->sessions.clear();
    }
}

Server::Server(ServerConfig cfg) : impl_(std::make_unique<Impl>(std::move(cfg))) {}

// Joins the threads if they run; destroying a joinable std::thread would terminate the program.
Server::~Server() { stop(); }

// The recording is loaded and all ports are bound before a thread starts, so a failure in either
// throws to the caller with nothing running.
void Server::start() {
    Impl& m = *impl_;
    if (m.started) return;
    const bool replay = !m.cfg.replay.empty();
    if (replay) m.recording = std::make_shared<const Recording>(load_recording(m.cfg.replay, m.cfg.speed));
    m.hubs.push_back(std::make_unique<Hub>(m.io, replay ? Stream::replay : Stream::primary));
    if (!replay)
        for (const SecondaryPort& p : m.cfg.ports2)
            m.hubs.push_back(std::make_unique<Hub>(
                m.io, p.full ? Stream::secondary_full : Stream::secondary_options));
    m.listen(*m.hubs[0], m.cfg.port);
    // hubs[0] is the main port, so hub i belongs to ports2[i - 1].
    for (std::size_t i = 1; i < m.hubs.size(); ++i) m.listen(*m.hubs[i], m.cfg.ports2[i - 1].port);
    if (!replay)
        m.sim = std::make_unique<Simulation>(m.cfg.sim, common::system_clock().now(),
                                             m.hubs.size() > 1);
    for (auto& hub : m.hubs) m.accept(*hub);
    // Without this guard io.run() could return as soon as no handler is pending.
    m.work.emplace(asio::make_work_guard(m.io));
    m.started = true;
    m.io_thread = std::thread([&m] { m.io.run(); });
    if (!replay) m.gen_thread = std::thread([&m] { m.generate(); });
}

// The generator is joined first, so it posts nothing after the sessions are closed. The closing
// itself runs on the network thread, where the sessions are used, and its io.stop() lets the last
// join return.
void Server::stop() {
    Impl& m = *impl_;
    if (!m.started || m.stopped) return;
    m.stopped = true;
    {
        // Setting the flag under the lock keeps the generator from testing it, missing the
        // notification and sleeping out its step.
        std::lock_guard lock(m.stop_mutex);
        m.stopping = true;
    }
    m.stop_cv.notify_all();
    if (m.gen_thread.joinable()) m.gen_thread.join();
    asio::post(m.io, [&m] {
        m.close_all();
        m.work.reset();
        m.io.stop();
    });
    if (m.io_thread.joinable()) m.io_thread.join();
}

int Server::port() const { return impl_->hubs.empty() ? 0 : impl_->hubs[0]->port; }

std::vector<int> Server::ports2() const {
    std::vector<int> v;
    for (std::size_t i = 1; i < impl_->hubs.size(); ++i) v.push_back(impl_->hubs[i]->port);
    return v;
}

// Counts from accept to shut(), so connections still waiting for their opening lines are included.
std::size_t Server::connections() const { return impl_->open.load(); }

}  // namespace bridge_sim
