// The bridge client's reader path on a recording of the simulator's busy profile (one minute of
// the primary stream): the parse and apply of each line alone, and the whole reader (socket,
// line cutting, one lock per receive, parse, apply) through loopback.
// Goals: the reader at 2,000,000 lines/s or more and within 2x of the parse and apply alone.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feed/bridge_feed.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"

namespace {

// The same recording in two forms: raw bytes for the socket benchmarks and split lines for the
// direct one. The line count also turns passes into items per second.
struct Recording {
    std::string bytes;
    std::vector<std::string> lines;
};

// Made once per process and then shared, so the benchmarks here run on identical data. The file is
// read fully into memory before the temporary folder goes out of scope with the lambda.
const Recording& busy_recording() {
    static const Recording rec = [] {
        testing_support::TempDir dir{"reader-bench"};
        bridge_sim::SimConfig cfg;
        cfg.profile = bridge_sim::Profile::busy;
        const auto file = dir.path() / "busy.ndjson";
        // The current time cut to whole seconds; the 60 seconds of stream are dumped from there.
        const double start = static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
        bridge_sim::dump(cfg, file, 60.0, start);
        Recording r;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        r.bytes = ss.str();
        std::istringstream lines(r.bytes);
        // getline drops the newline, so the stored lines are bare messages.
        for (std::string l; std::getline(lines, l);) r.lines.push_back(l);
        return r;
    }();
    return rec;
}

std::unique_ptr<bridge_feed::Client> quiet_client(bridge_feed::Seams seams = {}) {
    // Fills in a spawn that starts nothing only when the caller gave none; a caller's own spawn is
    // kept.
    if (!seams.spawn) seams.spawn = [](bridge_feed::ThreadTask) {};
    return std::make_unique<bridge_feed::Client>(bridge_feed::Settings{}, std::move(seams));
}

// One line per iteration, so the item rate is lines per second and compares directly with the
// loopback benchmark. The client lives through all passes, and lines applied again after the wrap
// meet the state left by earlier ones.
void BM_ApplyLineBusyRecording(benchmark::State& state) {
    const Recording& rec = busy_recording();
    auto client = quiet_client();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(client->_apply_line(rec.lines[i]));
        if (++i == rec.lines.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ApplyLineBusyRecording);

// One listening socket on an ephemeral loopback port; each accepted connection gets the bytes
// `repeats` times and is closed.
class Sender {
public:
    // The port is already listening when the constructor returns, so a client may connect before
    // serve_one() reaches accept(); the connection waits in the backlog.
    Sender(const std::string& bytes, int repeats) : bytes_(bytes), repeats_(repeats) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname() below reads back which one it
        // was.
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Sender() { ::close(fd_); }
    int port() const { return port_; }
    // Blocks until a client connects and serves that single connection. Closing it afterwards is
    // what the receiving side sees as end of stream.
    void serve_one() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        for (int k = 0; k < repeats_; ++k) {
            std::size_t off = 0;
            while (off < bytes_.size()) {
                // send() may take only part of the data, so off advances by what was accepted.
                // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE
                // that would end the process.
                const ssize_t n = ::send(c, bytes_.data() + off, bytes_.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<std::size_t>(n);
            }
        }
        ::close(c);
    }

private:
    // Held by reference, so the bytes must outlive the Sender; here they belong to the static
    // recording.
    const std::string& bytes_;
    int repeats_;
    int fd_ = -1;
    int port_ = 0;
};

// Each pass runs a whole client life: construct, connect, read four copies of the recording, stop,
// join. Connection and thread start are therefore part of the time.
void BM_ReaderLoopbackBusyRecording(benchmark::State& state) {
    const Recording& rec = busy_recording();
    constexpr int kRepeats = 4;
    Sender sender(rec.bytes, kRepeats);
    for (auto _ : state) {
        std::thread reader;
        // The wait hook needs the client, but the hooks are moved into the client's constructor.
        // The hook captures this pointer by reference, and it is filled in afterwards.
        bridge_feed::Client* self = nullptr;
        bridge_feed::Seams seams;
        // Keeps the reader's thread for the join below and drops other kinds of task. It can take
        // one reader per pass: assigning over a std::thread that is still joinable terminates the
        // process.
        seams.spawn = [&reader](bridge_feed::ThreadTask t) {
            if (t.kind == bridge_feed::ThreadTask::Kind::reader) reader = std::thread(std::move(t.run));
        };
        // The orderly end of the one connection ends the reader instead of a reconnect.
        seams.wait = [&self](double) { self->stop(); };
        bridge_feed::Settings s;
        s.PORT = sender.port();
        bridge_feed::Client client(s, std::move(seams));
        // Must come before start(), since the reader may call the wait hook from its own thread.
        self = &client;
        std::thread send([&sender] { sender.serve_one(); });
        client.start();
        send.join();
        // The reader uses client, so it has to finish before client is destroyed at the end of the
        // pass.
        reader.join();
    }
    // Lines delivered over all passes: with 1,000 lines and 3 iterations, 3 * 4 * 1,000 = 12,000.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRepeats *
                            static_cast<std::int64_t>(rec.lines.size()));
    state.counters["lines"] = static_cast<double>(rec.lines.size());
}
// Wall time is used because the reading and sending happen on other threads, which the main
// thread's CPU time would miss.
BENCHMARK(BM_ReaderLoopbackBusyRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare socket read of the same bytes, for scale.
void BM_SocketReadBusyRecording(benchmark::State& state) {
    const Recording& rec = busy_recording();
    constexpr int kRepeats = 4;
    Sender sender(rec.bytes, kRepeats);
    for (auto _ : state) {
        std::thread send([&sender] { sender.serve_one(); });
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(sender.port()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        char buf[bridge_feed::RECV_BYTES];
        std::size_t lines = 0;
        // recv() gives 0 once the Sender closes and a negative value on error; either ends the
        // loop. Counting newlines makes the loop touch every byte received.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
        ::close(fd);
        send.join();
        benchmark::DoNotOptimize(lines);
    }
    // Counted just as in the reader benchmark, so the two rates can be set side by side.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRepeats *
                            static_cast<std::int64_t>(rec.lines.size()));
}
BENCHMARK(BM_SocketReadBusyRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
