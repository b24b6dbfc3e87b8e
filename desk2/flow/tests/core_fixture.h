/*
 * Builds a flow core whose inputs are in the test's hands and records what it emits. A test feeds
 * bridge lines through CoreRig into the offline client, calls the core's stages by hand or runs
 * its threads, then looks at rec, the database or the data directory. The core works through
 * pointers to the rig's client and clock and callbacks into its recorder, so declare the rig
 * before the core: it must be destroyed last.
 */
#pragma once
// A flow engine room on an offline bridge client, a fake clock and a temporary data directory,
// with a sink that keeps every record it is handed.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/env.h"
#include "desk2/flow/flow_core.h"
#include "feed/testing/offline_client.h"
#include "registry/tarsel_instruments.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tarsel2_testing {

struct Recorded {
    // Taken by every callback, so a name and its payload go in together; a test must hold it too
    // while the core's threads run.
    std::mutex mu;
    std::vector<std::string> order;  // signal names in emission order
    std::vector<std::shared_ptr<const tarsel2::MetersPayload>> meters;
    std::vector<std::shared_ptr<const tarsel2::SeriesPayload>> series;
    std::vector<std::shared_ptr<const tarsel2::StripPayload>> strips;
    std::vector<std::shared_ptr<const tarsel2::TouchMarks>> marks;
    std::vector<std::shared_ptr<const tarsel2::TrustStats>> trust;

    // The callback holds this, so a Recorded must stay where it is and outlive the sink. A null
    // into keeps the name in order and drops the payload, as for vol, forecast, barrier and
    // playbook.
    template <class T>
    std::function<void(std::shared_ptr<const T>)> keep(const char* name, std::vector<std::shared_ptr<const T>>* into) {
        return [this, name, into](std::shared_ptr<const T> p) {
            std::lock_guard<std::mutex> g(mu);
            order.emplace_back(name);
            if (into) into->push_back(std::move(p));
        };
    }
    tarsel2::Sink sink() {
        tarsel2::Sink s;
        s.seriesReady = keep("series", &series);
        s.metersReady = keep("meters", &meters);
        s.volReady = keep<tarsel2::VolSnapshot>("vol", nullptr);
        s.forecastReady = keep<tarsel2::ForecastSnapshot>("forecast", nullptr);
        s.barrierReady = keep<tarsel2::BoardSnapshot>("barrier", nullptr);
        s.playbookReady = keep<tarsel2::PlaybookResult>("playbook", nullptr);
        s.trustReady = keep("trust", &trust);
        s.stripReady = keep("strip", &strips);
        s.touchMarks = keep("marks", &marks);
        return s;
    }
};

// The process-independent pieces a core is built on.
struct CoreRig {
    // Members are built top to bottom: reg reads env and dir, client and db take the clock's
    // address. With clock or env moved below them they would get pointers to objects not yet
    // built.
    testing_support::TempDir dir{"tarsel2-core"};
    testing_support::FakeClock clock;
    common::MapEnv env;
    tarsel_instruments::Registry reg = tarsel_instruments::load(env, dir.path());
    std::unique_ptr<bridge_feed::Client> client = bridge_feed_testing::offline_client(&clock, &env, dir.path());
    tarsel2_db::T2DB db{dir / "tarsel2_lab.db", tarsel2_db::Options{5000, &clock}};
    Recorded rec;

    tarsel2::Settings settings(bool no_log = false) const {
        tarsel2::Settings s = tarsel2::settings_from(env, reg.DATA_DIR, reg.PORT, false, no_log);
        return s;
    }
    tarsel2::CoreSeams seams() { return seams_on(*client, clock); }
    // The same data directory read through another client and clock (live bridge runs).
    tarsel2::CoreSeams seams_on(bridge_feed::Client& c, const common::Clock& clk) const {
        tarsel2::CoreSeams s;
        // Client and clock are kept by address and must outlive the core. The same clk goes into
        // the clock, frame and et seams so that they agree on the time.
        s.client = &c;
        s.clock = &clk;
        s.odds = touch_odds::settings_from(reg.DATA_DIR, common::TimeZone::new_york());
        s.thresholds = reject_stats::settings_from(reg);
        due_flows::Frame f;
        f.settings = due_flows::settings_from(reg);
        f.clock = &clk;
        f.et = common::TimeZone::new_york();
        s.frame = f;
        s.cta_history = [](std::string_view) { return std::vector<double>{}; };
        s.et = surface_watch::EtClock(clk, common::TimeZone::new_york());
        return s;
    }
    template <class Core = tarsel2::FlowCore>
    std::unique_ptr<Core> make(bool no_log = false) {
        return std::make_unique<Core>(settings(no_log), db, seams(), rec.sink());
    }
    void line(const std::string& l) { client->_apply_line(l); }
    // A two-sided book around price and one print at it.
    void market(double price, double vol = 2.0) {
        const auto p = [&](double d) { return std::to_string(price + d); };
        // At 21000 the bids are 20999.75 x 5 and 20999.5 x 7, the asks 21000.25 x 4 and 21000.5 x
        // 9: four levels, which is the book_n a ledger row then shows.
        line(R"({"type":"dom","snap":true,"bids":[[)" + p(-0.25) + "," + "5],[" + p(-0.5) + R"(,7]],"asks":[[)" +
             p(0.25) + ",4],[" + p(0.5) + ",9]]}");
        line(R"({"type":"quote","price":)" + std::to_string(price) + R"(,"vol":)" + std::to_string(vol) + "}");
    }
    // A chain of 21 strikes a side around 21000 on an expiry 30 days out, with its spot.
    void chain(bool with_spot = true) {
        const auto today = surface_watch::et_now(surface_watch::EtClock(clock, common::TimeZone::new_york())).date;
        // Adding 30 in day numbers carries over month and year ends.
        const std::string exp = common::iso_date(common::civil_from_days(common::days_from_civil(today) + 30));
        for (int i = -10; i <= 10; ++i) {
            const double k = 21000.0 + 50.0 * i;
            for (const char* cp : {"C", "P"}) {
                const double intrinsic = std::max(0.0, (cp[0] == 'C' ? 1 : -1) * (21000.0 - k));
                // Intrinsic plus a bell-shaped time value, 380 at the money and about 95 at i = 10
                // or -10, so the bid stays above zero after the 1.0 is taken off. At i = 2 the
                // strike is 21100: the put is worth about 100 + 359.5, the call 359.5.
                const double mid = intrinsic + 380.0 * std::exp(-0.5 * (i / 6.0) * (i / 6.0));
                line(R"({"type":"opt","exp":")" + exp + R"(","k":)" + std::to_string(k) + R"(,"cp":")" + cp +
                     R"(","bid":)" + std::to_string(mid - 1.0) + R"(,"ask":)" + std::to_string(mid + 1.0) +
                     R"(,"oi":100)" + (with_spot ? R"(,"u":21000})" : "}"));
            }
        }
    }
};

}  // namespace tarsel2_testing
