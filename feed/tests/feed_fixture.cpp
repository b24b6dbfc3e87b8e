/*
 * Builds a client whose clock, environment, waits, probe directory and thread starts are supplied
 * by the rig. Each wait is logged and then replaced by a short real sleep, and each thread the
 * client asks for is recorded and, if the rig was told to, also run. Tests feed messages straight
 * into the client and read the records back under their own mutexes.
 */
#include "feed/tests/feed_fixture.h"

#include "feed/wire.h"

namespace feed_test {

void WaitLog::operator()(double seconds) {
    std::unique_lock<std::mutex> g(mu_);
    // Logged before blocking, so a test can see a held wait while it is still in progress.
    waits_.push_back(seconds);
    cv_.wait(g, [&] { return !held_; });
    g.unlock();
    std::this_thread::sleep_for(std::chrono::duration<double>(real_s_));
}

std::vector<double> WaitLog::waits() const {
    std::lock_guard<std::mutex> g(mu_);
    return waits_;
}

std::size_t WaitLog::count() const {
    std::lock_guard<std::mutex> g(mu_);
    return waits_.size();
}

void WaitLog::hold() {
    std::lock_guard<std::mutex> g(mu_);
    held_ = true;
}

void WaitLog::release() {
    {
        std::lock_guard<std::mutex> g(mu_);
        held_ = false;
    }
    cv_.notify_all();
}

Rig::Rig(Settings settings, bool run) : run_threads(run) {
    bridge_feed::Seams seams;
    seams.clock = &clock;
    seams.env = &env;
    seams.wait = [this](double s) { waits(s); };
    seams.probe_dir = dir.path();
    seams.spawn = [this](ThreadTask task) {
        std::lock_guard<std::mutex> g(tasks_mu);
        // Comes before the move below, which would leave task.run unusable.
        if (run_threads) threads.emplace_back(task.run);
        tasks.push_back(std::move(task));
    };
    client = std::make_unique<Client>(std::move(settings), std::move(seams));
}

Rig::~Rig() {
    client->stop();
    // A reader stuck in a held wait could not end, so the waits are released before the joins.
    waits.release();
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

void Rig::apply(const std::string& json) {
    const auto doc = bridge_feed::wire::parse_line(json);
    client->_apply(doc);
}

std::vector<ThreadTask::Kind> Rig::kinds() const {
    std::lock_guard<std::mutex> g(tasks_mu);
    std::vector<ThreadTask::Kind> out;
    for (const auto& t : tasks) out.push_back(t.kind);
    return out;
}

std::vector<std::int64_t> Rig::ports2() const {
    std::lock_guard<std::mutex> g(tasks_mu);
    std::vector<std::int64_t> out;
    for (const auto& t : tasks) {
        if (t.kind == ThreadTask::Kind::reader2) out.push_back(t.port);
    }
    return out;
}

Settings loopback(int port) {
    Settings s;
    s.PORT = port;
    return s;
}

}  // namespace feed_test
