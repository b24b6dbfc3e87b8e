// The reader loops: blocking Asio sockets, one thread per port, reconnecting forever. They
// only ever read from the socket.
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

#include "feed/bridge_feed.h"
#include "feed/wire.h"

namespace bridge_feed {

namespace {

using asio::ip::tcp;

class ConnectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens a connection with a time-out on the connect alone; receives then wait without limit.
void connect_with_timeout(asio::io_context& io, tcp::socket& sock, const std::string& host, std::int64_t port,
                          double timeout_s) {
    // A port outside the TCP range names nothing: it behaves as unreachable, never wraps.
    if (port < 1 || port > 65535) throw ConnectError("port out of range");
    const tcp::endpoint ep(asio::ip::make_address(host), static_cast<unsigned short>(port));
    asio::error_code result = asio::error::would_block;
    sock.async_connect(ep, [&result](const asio::error_code& ec) { result = ec; });
    io.restart();
    io.run_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeout_s)));
    if (result == asio::error::would_block) {
        asio::error_code ignored;
        sock.close(ignored);
        io.restart();
        io.run();  // lets the cancelled handler finish
        throw ConnectError("connect timed out");
    }
    if (result) throw asio::system_error(result);
}

enum class End { orderly, failed, stopped };

// Streams one connection into on_chunk (the cutter and the bytes of each receive) until it ends.
template <class OnConnect, class OnChunk>
End stream_once(asio::io_context& io, const std::string& host, std::int64_t port, const std::atomic<bool>& stopping,
                OnConnect&& on_connect, OnChunk&& on_chunk) {
    try {
        tcp::socket sock(io);
        connect_with_timeout(io, sock, host, port, CONNECT_TIMEOUT_S);
        on_connect();
        wire::LineCutter cutter;
        std::array<char, RECV_BYTES> buf;
        for (;;) {
            asio::error_code ec;
            const std::size_t n = sock.read_some(asio::buffer(buf), ec);
            if (ec == asio::error::eof) return End::orderly;
            if (ec) return End::failed;
            on_chunk(cutter, buf.data(), n);
            if (stopping.load()) return End::stopped;
        }
    } catch (...) {
        return End::failed;
    }
}

}  // namespace

void Client::_reader() {
    try {
        asio::io_context io;
        while (!stopping_.load()) {
            const End end = stream_once(
                io, settings_.HOST, settings_.PORT, stopping_,
                [this] {
                    std::lock_guard<std::mutex> g(_lock);
                    _state.connected = true;
                    // Bars of a history cut off by the last connection never join the next one.
                    _state.bars_buf.clear();
                },
                [this](wire::LineCutter& cutter, const char* data, std::size_t n) { apply_chunk(cutter, data, n); });
            if (end == End::stopped || stopping_.load()) break;
            if (end == End::failed) {
                std::lock_guard<std::mutex> g(_lock);
                _state.connected = false;
            }
            wait(RETRY_S);
        }
    } catch (...) {
        // nothing leaves a reader thread
    }
}

void Client::_reader2(std::int64_t port) {
    try {
        asio::io_context io;
        while (!stopping_.load()) {
            const End end = stream_once(
                io, settings_.HOST, port, stopping_, [] {},
                [this, port](wire::LineCutter& cutter, const char* data, std::size_t n) {
                    cutter.feed(data, n, [this, port](std::string_view line) { _apply_line2(port, line); });
                });
            if (end == End::stopped || stopping_.load()) break;
            wait(end == End::orderly ? RETRY2_CLOSED_S : RETRY2_FAILED_S);
        }
    } catch (...) {
        // nothing leaves a reader thread
    }
}

}  // namespace bridge_feed
