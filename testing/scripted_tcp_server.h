#pragma once
// A loopback TCP server that plays a script on each connection it accepts: sends (so a test can
// split or join lines across writes), pauses, gates the test opens, orderly closes, resets and
// silence. It listens on an ephemeral port of 127.0.0.1 and records whatever clients send.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct TcpStep {
    enum class Kind { send, pause, gate, close, reset, hold };
    Kind kind = Kind::hold;
    std::string bytes;     // send
    double seconds = 0.0;  // pause
    int gate = 0;          // gate: waits until open_gate(gate)
};

TcpStep tcp_send(std::string bytes);
TcpStep tcp_pause(double seconds);
TcpStep tcp_gate(int id);
TcpStep tcp_close();  // orderly close (FIN)
TcpStep tcp_reset();  // abortive close (RST)
TcpStep tcp_hold();   // keep the connection open and silent until the client leaves or stop()

// A script that ends without close, reset or hold closes in order.
using TcpScript = std::vector<TcpStep>;

class ScriptedTcpServer {
public:
    // The n-th accepted connection (from 0) plays scripts[n]; later ones play `rest`.
    explicit ScriptedTcpServer(std::vector<TcpScript> scripts, TcpScript rest = {tcp_hold()});
    ~ScriptedTcpServer();
    ScriptedTcpServer(const ScriptedTcpServer&) = delete;
    ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

    int port() const { return port_; }
    int accepted() const;
    // Waits (real time) until at least n connections were accepted.
    bool wait_accepted(int n, double timeout_s = 5.0) const;
    // Waits until connection n (from 0) has played its whole script (a hold counts once reached).
    bool wait_played(int n, double timeout_s = 5.0) const;
    void open_gate(int id);
    // Bytes received from clients over all connections.
    std::size_t bytes_received() const;
    // Closes the listening socket: later connection attempts are refused.
    void stop_listening();
    // Ends every connection and joins all threads.
    void stop();

private:
    struct Conn;
    void accept_loop();
    void play(std::shared_ptr<Conn> conn, TcpScript script, int index);
    bool sleep_unless_stopped(double seconds);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::vector<TcpScript> scripts_;
    TcpScript rest_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::set<int> open_gates_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> conn_threads_;
    std::set<int> played_;
    int accepted_ = 0;
    std::size_t received_ = 0;
    bool stopping_ = false;
    bool listening_ = true;
    std::thread accept_thread_;
};

}  // namespace testing_support
