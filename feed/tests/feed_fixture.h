#pragma once
// Shared test rig: a client on a fake clock and a map environment, whose threads are either
// recorded (unit tests) or run for real against the scripted loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "feed/bridge_feed.h"
#include "feed/wire.h"
#include "testing/env_map.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace feed_test {

using bridge_feed::Client;
using bridge_feed::Settings;
using bridge_feed::ThreadTask;

using testing_support::eventually;

// Records every wait the client asks for and waits a short real time instead.
class WaitLog {
public:
    explicit WaitLog(double real_s = 0.005) : real_s_(real_s) {}
    void operator()(double seconds);
    std::vector<double> waits() const;
    std::size_t count() const;
    // While held, waits block until released (to look at the state during a wait).
    void hold();
    void release();

private:
    double real_s_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<double> waits_;
    bool held_ = false;
};

struct Rig {
    explicit Rig(Settings settings = {}, bool run_threads = false);
    ~Rig();

    // Parses and applies one primary message; throws what the dispatcher throws.
    void apply(const std::string& json);
    // Applies a secondary-port line.
    bool apply2(std::int64_t port, const std::string& json) { return client->_apply_line2(port, json); }
    std::vector<ThreadTask::Kind> kinds() const;
    std::vector<std::int64_t> ports2() const;

    testing_support::FakeClock clock{1'700'000'000.0};
    testing_support::EnvMap env;
    testing_support::TempDir dir;
    WaitLog waits;
    bool run_threads;
    mutable std::mutex tasks_mu;
    std::vector<ThreadTask> tasks;     // recorded
    std::vector<std::thread> threads;  // run for real
    std::unique_ptr<Client> client;
};

// A primary-port client on a loopback port, with its reader threads running.
Settings loopback(int port);

}  // namespace feed_test
