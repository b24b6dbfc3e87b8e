#pragma once
// A raw loopback client for the tests: connects, reads lines with a deadline, and tells an
// orderly close from a reset. It never writes.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tools/bridge_sim/net.h"

namespace bridge_sim_test {

class LineClient {
public:
    explicit LineClient(int port) : sock_(io_) {
        sock_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }

    // Reads for `seconds`, or until `stop` is true of a line (which is kept), or the peer ends.
    std::vector<std::string> read(double seconds,
                                  const std::function<bool(const std::string&)>& stop = {}) {
        std::vector<std::string> out;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        while (!ended_) {
            for (std::size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
                out.push_back(buf_.substr(0, nl));
                buf_.erase(0, nl + 1);
                if (stop && stop(out.back())) return out;
            }
            const auto now = Clock::now();
            if (now >= deadline) break;
            chunk(deadline - now);
        }
        for (std::size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
            out.push_back(buf_.substr(0, nl));
            buf_.erase(0, nl + 1);
        }
        return out;
    }

    bool ended() const { return ended_; }                // the peer closed or reset
    const std::error_code& error() const { return ec_; }  // asio::error::eof for a close
    const std::string& tail() const { return buf_; }     // bytes after the last line feed
    std::size_t bytes() const { return bytes_; }

private:
    using Clock = std::chrono::steady_clock;

    void chunk(Clock::duration within) {
        bool done = false;
        std::size_t n = 0;
        std::error_code ec;
        sock_.async_read_some(asio::buffer(tmp_, sizeof tmp_), [&](std::error_code e, std::size_t k) {
            ec = e;
            n = k;
            done = true;
        });
        io_.restart();
        io_.run_for(within);
        if (!done) {
            sock_.cancel();
            io_.restart();
            io_.run();
        }
        buf_.append(tmp_, n);
        bytes_ += n;
        if (ec && ec != asio::error::operation_aborted) {
            ended_ = true;
            ec_ = ec;
        }
    }

    asio::io_context io_;
    asio::ip::tcp::socket sock_;
    std::string buf_;
    char tmp_[65536];
    bool ended_ = false;
    std::error_code ec_;
    std::size_t bytes_ = 0;
};

}  // namespace bridge_sim_test
