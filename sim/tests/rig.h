#pragma once
// A simulator over a temporary data directory with a fake clock, stepped with a scripted record.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/eastern.h"
#include "common/env.h"
#include "registry/tarsel_instruments.h"
#include "sim/tarsel_sim.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sim_testing {

using namespace tarsel_sim;
using testing_support::read_text;
using testing_support::write_text;

// Local wall time of the log and the ledger: a zone that differs from New York on purpose.
inline void pin_zone() {
    static const bool pinned = [] {
        testing_support::pin_local_zone("America/Los_Angeles");
        return true;
    }();
    (void)pinned;
}

// Epoch of a New York wall time.
inline double ny(int y, int m, int d, int hh, int mm = 0, int ss = 0) {
    return common::TimeZone::new_york()->epoch_of(common::CivilDate{y, m, d}, hh, mm, ss);
}

// Tuesday 10 March 2026, 10:00 New York: inside one trade date for hours.
inline const double T0 = ny(2026, 3, 10, 10);

struct Rig {
    testing_support::TempDir dir{"sim"};
    testing_support::FakeClock clock{T0};
    std::unique_ptr<Simulator> sim;
    std::optional<AplusSignal> aplus;
    StepInput in;
    std::vector<std::string> labels;

    explicit Rig(common::MapEnv env = {}, const std::string& code = "NQ") {
        pin_zone();
        sim = make_simulator(env, *tarsel_instruments::find_instrument(code), dir.path(), clock);
        in.has_tl = true;
        in.panel.aplus_sig = &aplus;
    }
    void step(std::optional<double> px, double now) {
        sim->step(in, px, now, [this](const std::string& t) { labels.push_back(t); });
    }
    SimState& S() { return sim->state(); }
    std::string log() const { return read_text(dir / "tarsel_sim.log"); }
    std::string trades() const { return read_text(dir / "tarsel_sim_trades.csv"); }
    // The data rows of the ledger.
    std::vector<std::string> trade_rows() const {
        std::vector<std::string> rows;
        const std::string t = trades();
        std::size_t pos = 0;
        while (pos < t.size()) {
            auto e = t.find("\r\n", pos);
            if (e == std::string::npos) e = t.size();
            rows.push_back(t.substr(pos, e - pos));
            pos = e + 2;
        }
        if (!rows.empty() && rows.front().rfind("time,", 0) == 0) rows.erase(rows.begin());
        return rows;
    }
    // Log lines without their time stamps.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        const std::string t = log();
        std::size_t pos = 0;
        while (pos < t.size()) {
            auto e = t.find('\n', pos);
            if (e == std::string::npos) e = t.size();
            std::string line = t.substr(pos, e - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line.size() > 20 ? line.substr(20) : line);
            pos = e + 1;
        }
        return out;
    }
    int count_lines(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : log_lines())
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // A fresh A+ signal at the price.
    void signal(double px, double t, int side = -1) {
        aplus = AplusSignal{t, side, px, "rej cw + vwap", "absorb", 0.62};
    }
};

}  // namespace sim_testing
