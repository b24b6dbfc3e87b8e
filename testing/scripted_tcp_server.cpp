/*
 * Runs one accept thread that hands each connection to a thread of its own, which plays that
 * connection's steps in order. mu_ guards the counters, gates, stop flags and thread lists, and
 * cv_ wakes waiting tests and paused scripts when they change. Each connection has a second mutex
 * that keeps stop() from touching a socket its own thread has closed. Shutdown runs in a fixed
 * order: end accepting, wake the scripts, shut the sockets down, then join.
 */
#include "testing/scripted_tcp_server.h"

// A standard header before Asio: it picks its aligned allocation by whether the library's
// config is already seen, and every unit of a binary must pick the same.
#include <cstddef>

// Each io_context here is run only by the thread that owns its sockets, so Asio's handler
// fences guard nothing; without them ThreadSanitizer builds (which reject fences) compile.
#ifndef ASIO_DISABLE_FENCED_BLOCK
#define ASIO_DISABLE_FENCED_BLOCK 1
#endif
#include <asio.hpp>

#include <array>
#include <chrono>

namespace testing_support {

using asio::ip::tcp;

TcpStep tcp_send(std::string bytes) {
    TcpStep s;
    s.kind = TcpStep::Kind::send;
    s.bytes = std::move(bytes);
    return s;
}
TcpStep tcp_pause(double seconds) {
    TcpStep s;
    s.kind = TcpStep::Kind::pause;
    s.seconds = seconds;
    return s;
}
TcpStep tcp_gate(int id) {
    TcpStep s;
    s.kind = TcpStep::Kind::gate;
    s.gate = id;
    return s;
}
TcpStep tcp_close() {
    TcpStep s;
    s.kind = TcpStep::Kind::close;
    return s;
}
TcpStep tcp_reset() {
    TcpStep s;
    s.kind = TcpStep::Kind::reset;
    return s;
}
// A default TcpStep is already a hold.
TcpStep tcp_hold() { return TcpStep{}; }

// io is declared before the acceptor built on it. impl_ is in turn the server's first member, so
// io also outlives the sockets kept in conns_.
struct ScriptedTcpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

// One accepted connection. Only its own thread reads, writes or closes the socket; stop() may
// shut it down (which only wakes a blocked receive) while `open` is true, under `mu`.
struct ScriptedTcpServer::Conn {
    explicit Conn(asio::io_context& io) : sock(io) {}
    tcp::socket sock;
    std::mutex mu;
    bool open = true;
};

ScriptedTcpServer::ScriptedTcpServer(std::vector<TcpScript> scripts, TcpScript rest)
    : impl_(std::make_unique<Impl>()), scripts_(std::move(scripts)), rest_(std::move(rest)) {
    // Port 0 lets the system choose; the real number is read back below. The socket listens before
    // the constructor returns, so a client may connect at once.
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
}

ScriptedTcpServer::~ScriptedTcpServer() { stop(); }

int ScriptedTcpServer::accepted() const {
    std::lock_guard<std::mutex> g(mu_);
    return accepted_;
}

bool ScriptedTcpServer::wait_accepted(int n, double timeout_s) const {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::duration<double>(timeout_s), [&] { return accepted_ >= n; });
}

bool ScriptedTcpServer::wait_played(int n, double timeout_s) const {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::duration<double>(timeout_s), [&] { return played_.count(n) > 0; });
}

// Gates never shut again: one opened before a script reaches it lets that script straight through,
// and every connection waiting on the same id goes on.
void ScriptedTcpServer::open_gate(int id) {
    std::lock_guard<std::mutex> g(mu_);
    open_gates_.insert(id);
    cv_.notify_all();
}

std::size_t ScriptedTcpServer::bytes_received() const {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

void ScriptedTcpServer::accept_loop() {
    for (;;) {
        auto conn = std::make_shared<Conn>(impl_->io);
        asio::error_code ec;
        impl_->acceptor.accept(conn->sock, ec);
        // Taken only after the blocking accept returns; holding it earlier would lock out
        // stop_listening() and every reader.
        std::lock_guard<std::mutex> g(mu_);
        // The wake-up connection from stop_listening() ends here, so it is neither counted nor
        // given a script.
        if (!listening_ || stopping_) break;
        if (ec) continue;
        // Sends small writes at once, so the splits a script makes are not merged while waiting
        // for acknowledgements.
        conn->sock.set_option(tcp::no_delay(true), ec);
        const int index = accepted_++;
        // With two scripts, connections 0 and 1 play their own and connection 2 onwards plays
        // rest_.
        TcpScript script = index < static_cast<int>(scripts_.size()) ? scripts_[static_cast<std::size_t>(index)] : rest_;
        conns_.push_back(conn);
        conn_threads_.emplace_back([this, conn, script = std::move(script), index]() mutable {
            play(std::move(conn), std::move(script), index);
        });
        cv_.notify_all();
    }
    asio::error_code ignored;
    impl_->acceptor.close(ignored);
}

// True when the full time passed, false when stop() cut it short.
bool ScriptedTcpServer::sleep_unless_stopped(double seconds) {
    std::unique_lock<std::mutex> g(mu_);
    return !cv_.wait_for(g, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

void ScriptedTcpServer::play(std::shared_ptr<Conn> conn, TcpScript script, int index) {
    asio::error_code ec;
    bool ended = false;
    // Called before the socket is closed, so wait_played() can return slightly ahead of the close.
    auto mark_played = [&] {
        std::lock_guard<std::mutex> g(mu_);
        played_.insert(index);
        cv_.notify_all();
    };
    auto finish = [&](bool abortive) {
        // Lock order is conn->mu, then mu_. stop() releases mu_ before it takes any conn->mu, so
        // the two cannot deadlock.
        std::lock_guard<std::mutex> g(conn->mu);
        conn->open = false;
        // Only a hold reads the socket. Bytes still waiting in its buffer are counted here, so a
        // client's 12 unread bytes add 12 to bytes_received().
        std::size_t pending = conn->sock.available(ec);
        if (!ec && pending > 0) {
            std::lock_guard<std::mutex> g2(mu_);
            received_ += pending;
        }
        if (abortive) {
            // Linger with a zero timeout makes close drop unsent data and send a reset.
            conn->sock.set_option(asio::socket_base::linger(true, 0), ec);
        } else {
            conn->sock.shutdown(tcp::socket::shutdown_send, ec);
        }
        conn->sock.close(ec);
    };
    for (const TcpStep& step : script) {
        if (ended) break;
        switch (step.kind) {
            case TcpStep::Kind::send:
                asio::write(conn->sock, asio::buffer(step.bytes), ec);
                break;
            case TcpStep::Kind::pause:
                if (!sleep_unless_stopped(step.seconds)) ended = true;
                break;
            case TcpStep::Kind::gate: {
                std::unique_lock<std::mutex> g(mu_);
                cv_.wait(g, [&] { return stopping_ || open_gates_.count(step.gate) > 0; });
                if (stopping_) ended = true;
                break;
            }
            case TcpStep::Kind::close:
                mark_played();
                finish(false);
                return;
            case TcpStep::Kind::reset:
                mark_played();
                finish(true);
                return;
            case TcpStep::Kind::hold: {
                mark_played();
                std::array<char, 4096> buf;
                for (;;) {
                    // Blocks until the client leaves or stop() shuts the socket down; the data is
                    // counted and thrown away.
                    const std::size_t n = conn->sock.read_some(asio::buffer(buf), ec);
                    if (n > 0) {
                        std::lock_guard<std::mutex> g(mu_);
                        received_ += n;
                    }
                    if (ec) break;
                }
                finish(false);
                return;
            }
        }
    }
    // Also reached when stop() interrupts a pause or gate, so such a script is marked as played
    // too.
    mark_played();
    finish(false);
}

void ScriptedTcpServer::stop_listening() {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (!listening_) return;
        listening_ = false;
    }
    // Wake the blocked accept with a connection of our own; the accept thread then closes.
    asio::io_context io;
    tcp::socket wake(io);
    asio::error_code ec;
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
    // Joined without mu_, which the accept thread needs in order to see the flag.
    if (accept_thread_.joinable()) accept_thread_.join();
}

void ScriptedTcpServer::stop() {
    // Must come first: once the accept thread has ended, no connection or thread can be added to
    // the lists used below.
    stop_listening();
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> g(mu_);
        stopping_ = true;
        cv_.notify_all();
        conns = conns_;
    }
    for (auto& c : conns) {
        std::lock_guard<std::mutex> g(c->mu);
        if (c->open) {
            asio::error_code ec;
            c->sock.shutdown(tcp::socket::shutdown_both, ec);
        }
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(mu_);
        // Moved out under the lock but joined without it, because play() needs mu_ to finish. A
        // second stop() finds the list empty.
        threads.swap(conn_threads_);
    }
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

}  // namespace testing_support
