#pragma once
// bridge_sim: a loopback stand-in for the bridge indicator. It serves a synthetic market (or a
// recorded one) as newline-delimited JSON on the market's primary port and, for NQ, on the
// secondary option ports; every connection gets the whole stream from the moment it connects
// and nothing is ever read from it. Faults can be injected for tests.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class Env;
}

namespace bridge_sim {

inline constexpr const char* HOST = "127.0.0.1";

enum class Profile { quiet, busy };

struct SimConfig {
    std::string market = "NQ";  // NQ, ES or GC
    std::uint64_t seed = 1;
    Profile profile = Profile::quiet;
    int history_minutes = 2760;  // one-minute bars sent to each connection (two sessions)
};

enum class FaultKind {
    close,     // orderly close N seconds after each connect
    reset,     // connection reset N seconds after each connect
    broken,    // a line of broken JSON every N seconds
    truncate,  // N seconds after each connect, a last line without its line feed, then close
    silent,    // N seconds after each connect, nothing more is sent; the connection stays open
};

struct Fault {
    FaultKind kind;
    double seconds;
};

// "close:5", "broken:0.5", ... Throws std::invalid_argument with the text.
Fault parse_fault(std::string_view text);

struct SecondaryPort {
    int port = 0;       // 0: an ephemeral port (tests)
    bool full = false;  // the whole ES stream (the ES chart's port), not its options only
};

struct ServerConfig {
    SimConfig sim;
    int port = 0;                      // primary port; 0: an ephemeral port
    std::vector<SecondaryPort> ports2;  // NQ's secondary option ports (the ES chain)
    std::vector<Fault> faults;         // applied to every connection on every port
    std::filesystem::path replay;      // NDJSON file streamed instead of the synthetic market
    double speed = 1.0;                // replay pace: 2 plays twice as fast, 0 as fast as possible
    bool loop = false;                 // replay again from the top at the end of the file
    bool log = false;                  // one line on stderr per connection and disconnection
};

// A port that cannot be listened on; what() is the one line the program prints.
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Server {
public:
    explicit Server(ServerConfig cfg);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on every port (ListenError when one is taken) and starts the threads.
    void start();
    // Closes every connection and listener and joins the threads; safe to call twice.
    void stop();

    int port() const;                 // the bound primary port
    std::vector<int> ports2() const;  // the bound secondary ports, in configuration order
    std::size_t connections() const;  // open connections on all ports

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes what a new primary connection would receive over `seconds` of market time, generated
// without waiting; returns the number of lines. Throws std::runtime_error when it cannot write.
std::size_t dump(const SimConfig& cfg, const std::filesystem::path& file, double seconds,
                 double start_epoch);

// The command line.
struct Options {
    ServerConfig server;
    std::filesystem::path dump_file;  // non-empty: dump instead of serving
    double dump_seconds = 0.0;
    bool help = false;
};

// An environment setting the program cannot use (QW_PORT, GEX_PORTS2): the start ends as every
// program's does, one line and exit 1; a bad option keeps the usage hint and exit 2.
class SettingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Parses the arguments (without the program name). Defaults: the market from
// TARSEL_INSTRUMENT, the primary port from QW_PORT or the market's port, the secondary ports
// (NQ only) from GEX_PORTS2 or "8780,8771,8772". Throws SettingError for a setting, else
// std::invalid_argument.
Options parse_options(const std::vector<std::string>& args, const common::Env& env);
std::string usage();

// The program: serves until SIGINT or SIGTERM. Returns the exit code.
int run(int argc, char** argv);

}  // namespace bridge_sim
