// The ES options job (summary, deltas, runs on a priced chain) and the ES rows of the pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "desk1/tests/analytics_fixture.h"

namespace analytics_test {
namespace {

using bridge_feed::ChainRow;
using bridge_feed::ChainSnapshot;
using bridge_feed::DeltaMap;
using bridge_feed::HedgingPressure;
using bridge_feed::SmtRead;

// Checks the ES options job on its own, then the rows a pass derives from its results. Hand-built
// tables pin the gamma summary and the delta map, and JobRig calls es_job directly with scripted
// seams. EsRig rebuilds the analytics over scripted bridge reads and a recording spawn, so that
// scheduling, caching and failures can be stepped on a fake clock. Job and pass share one state
// object: its busy flag blocks a second launch, and esg holds the last published record. The last
// test swaps the inline job for a real thread.
constexpr double SPOT = 5000.0;

// A table whose dollar gamma is given per row through cgamma (oi 1): the profile is exact.
gex::OptionChainTable table(const std::vector<std::tuple<double, std::string, double>>& rows) {
    gex::OptionChainTable t;
    for (const auto& [k, kind, g] : rows) {
        t.strike.push_back(k);
        t.kind.push_back(kind);
        t.oi.push_back(1.0);
        t.iv.push_back(0.2);
        t.T.push_back(0.1);
        // The divisor is 50 × 5000 × 5000 × 0.01 = 12,500,000, so a row given as 900 stores
        // 0.000072 and counts as 900 dollars again in the summary, with a minus sign for a put.
        t.cgamma.push_back(g / (50.0 * SPOT * SPOT * 0.01));
        t.vol.push_back(0.0);
    }
    return t;
}

TEST(EsJob, WallsFromTheStrikeProfile) {
    struct Case {
        const char* what;
        gex::OptionChainTable t;
        // Expected wall strikes above and below spot; nullopt where the table has no strike on
        // that side.
        std::optional<double> cw, pw;
        // Net sum over all rows, including a strike at spot that can't be a wall.
        double total;
    };
    // The net value per strike decides. In the third case 5050 nets -9 and 5100 nets -2, so 5100
    // wins although both are negative. In the last, 5050 nets 5 - 6 = -1 and loses to the 2 at
    // 5100.
    const std::vector<Case> cases = {
        {"a strike at spot is never a wall",
         table({{5000, "call", 900}, {5050, "call", 10}, {4950, "put", 10}}), 5050, 4950, 900 + 10 - 10},
        {"equal maxima: the lower strike", table({{5100, "call", 7}, {5050, "call", 7}, {4900, "put", 3}}), 5050,
         4900, 7 + 7 - 3},
        {"all negative above: the least negative",
         table({{5050, "put", 9}, {5100, "put", 2}, {4950, "call", 1}}), 5100, 4950, -9 - 2 + 1},
        {"every strike above", table({{5050, "call", 5}, {5100, "put", 1}}), 5050, std::nullopt, 4},
        {"calls and puts summed per strike", table({{5050, "call", 5}, {5050, "put", 6}, {5100, "call", 2}}), 5100,
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const auto s = es_gamma_summary(c.t, SPOT, 123.0);
        EXPECT_DOUBLE_EQ(s.t, 123.0);
        EXPECT_DOUBLE_EQ(s.spot, SPOT);
        EXPECT_NEAR(s.total, c.total, 1e-9) << c.what;
        EXPECT_EQ(s.cw_rel.has_value(), c.cw.has_value()) << c.what;
        if (c.cw) {
            // Walls are stored as a distance relative to spot: 5050 / 5000 - 1 = 0.01.
            EXPECT_NEAR(*s.cw_rel, *c.cw / SPOT - 1.0, 1e-15) << c.what;
        }
        // The wall below spot needs no put: in the third case the one strike down there is a call
        // at 4950, and it is still expected.
        EXPECT_EQ(s.pw_rel.has_value(), c.pw.has_value()) << c.what;
        if (c.pw) {
            EXPECT_NEAR(*s.pw_rel, *c.pw / SPOT - 1.0, 1e-15) << c.what;
        }
    }
}

TEST(EsJob, EngineGammaAtFiftyDollarsAPoint) {
    auto t = table({{4900, "put", 0}, {5000, "call", 0}, {5100, "call", 0}});
    std::fill(t.cgamma.begin(), t.cgamma.end(), 0.0);
    t.oi = {100.0, 300.0, 200.0};
    // With cgamma at zero the rows bring no gamma of their own, and the summary has to agree with
    // what signed_gex works out. That function scales by its own CONTRACT, so the check below
    // rescales its sum to 50 dollars a point.
    const auto g = gex::signed_gex(SPOT, t);
    const auto s = es_gamma_summary(t, SPOT, 0.0);
    EXPECT_NEAR(s.total, (g[0] + g[1] + g[2]) * 50.0 / gex::CONTRACT, 1e-6);
    EXPECT_FALSE(s.flip_rel) << "all calls but one small put: no crossing within 10 %";
}

TEST(EsJob, DeltasWithoutRates) {
    gex::OptionChainTable t = table({{SPOT, "call", 0}, {SPOT, "put", 0}, {4000, "call", 0}, {4000, "put", 0}});
    // The first pair sits at the money with a 20 % vol; the second lies far below spot and has no
    // vol at all.
    t.iv = {0.2, 0.2, 0.0, 0.0};
    t.T = {0.25, 0.25, 0.25, 0.25};
    // The expiry is part of each map key, so a table without that column gives no map rather than
    // an empty one.
    EXPECT_FALSE(es_delta_map(t, SPOT)) << "no exp column";
    t.exp = std::vector<std::string>(4, "2027-02-12");
    const auto m = es_delta_map(t, SPOT);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 4u);
    const double c = m->at({"2027-02-12", SPOT, "C"});
    const double p = m->at({"2027-02-12", SPOT, "P"});
    // At the money and without rates, d1 is half the vol times root time: 0.5 × 0.2 × √0.25 =
    // 0.05, and N(0.05) = 0.5199. The put delta is that value less 1.
    EXPECT_NEAR(c, 0.5199, 5e-5);
    EXPECT_NEAR(p, -0.4801, 5e-5);
    EXPECT_NEAR(c - p, 1.0, 1e-15);
    // Spot 5000 is above the 4000 strike, so the step puts the call at 1 and the put at 0.
    EXPECT_DOUBLE_EQ(m->at({"2027-02-12", 4000.0, "C"}), 1.0) << "iv 0: a step";
    EXPECT_DOUBLE_EQ(m->at({"2027-02-12", 4000.0, "P"}), 0.0);
}

// Quotes priced from a 20 % vol, 28 days out on the fake clock's date, strikes 4900..5100.
std::vector<ChainRow> priced_rows(std::size_t n_oi_missing = 0) {
    std::vector<ChainRow> rows;
    const double T = 28.0 / 365.0;
    // Eleven strikes with a call and a put each make 22 rows. The step of 20 lands on 5000, which
    // the at-the-money checks look up.
    for (int k = 4900; k <= 5100; k += 20) {
        for (const char* cp : {"C", "P"}) {
            const double px = gex::bs_price(SPOT, k, T, 0.2, cp[0] == 'C' ? "call" : "put");
            // The quote straddles the model price by 0.05 on both sides, so its midpoint is the
            // price at 20 % vol.
            rows.push_back(ChainRow{"2027-02-12", static_cast<double>(k), cp, px - 0.05, px + 0.05, 500.0});
        }
    }
    // Open interest is taken from the front rows, so cutting the tail afterwards leaves the number
    // of missing values as asked.
    for (std::size_t i = 0; i < n_oi_missing; ++i) rows[i].oi.reset();
    return rows;
}

// Runs es_job on the test's own thread. The seams capture this, so the rig has to stay in place
// while they are in use.
struct JobRig {
    testing_support::FakeClock clock{1'800'000'000.0};
    EsJobState st;
    ChainSnapshot snap;
    bool fail = false;
    std::optional<DeltaMap> pushed;
    EsJobSeams seams() {
        EsJobSeams s;
        s.chain2_state = [this] {
            if (fail) throw std::runtime_error("engine down");
            return snap;
        };
        s.set_delta_map2 = [this](const DeltaMap& m) { pushed = m; };
        s.now = [this] { return clock.now(); };
        s.table_clock = &clock;
        return s;
    }
    void run() {
        // The flag is raised here in the launcher's place. The job has to lower it on the way out,
        // also when chain2_state throws.
        st.busy = true;
        es_job(st, seams());
        EXPECT_FALSE(st.busy.load());
    }
};

TEST(EsJob, RunsOnAPricedChain) {
    struct Case {
        const char* what;
        std::size_t rows, oi_missing;
        std::optional<double> spot;
        bool result;
    };
    // A result needs at least 20 chain rows, a spot that is neither missing nor 0, and at least 15
    // rows with open interest: 22 - 8 = 14 is refused, 22 - 7 = 15 passes.
    const std::vector<Case> cases = {
        {"19 rows", 19, 0, SPOT, false},          {"20 rows", 20, 0, SPOT, true},
        {"no spot", 22, 0, std::nullopt, false},  {"spot 0", 22, 0, 0.0, false},
        {"14 table rows", 22, 8, SPOT, false},    {"15 table rows", 22, 7, SPOT, true},
    };
    for (const auto& c : cases) {
        JobRig r;
        r.snap.rows = priced_rows(c.oi_missing);
        r.snap.rows.resize(c.rows);
        r.snap.spot = c.spot;
        r.run();
        const auto esg = r.st.esg.load();
        EXPECT_EQ(esg != nullptr, c.result) << c.what;
        // Record and push go together: a refused chain leaves the delta map unpushed as well.
        EXPECT_EQ(r.pushed.has_value(), c.result) << c.what;
        if (esg) {
            EXPECT_DOUBLE_EQ(esg->t, r.clock.now());
            EXPECT_EQ(r.pushed->size(), c.rows - c.oi_missing) << c.what;
        }
    }

    JobRig r;
    r.snap = {priced_rows(), SPOT};
    r.run();
    const auto good = r.st.esg.load();
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->cw_rel && good->pw_rel);
    const double c = r.pushed->at({"2027-02-12", 5000.0, "C"});
    EXPECT_NEAR(c - r.pushed->at({"2027-02-12", 5000.0, "P"}), 1.0, 1e-12);
    // The erfc expression is N(sd / 2), the at-the-money call delta. Here sd is about 0.0554,
    // which gives about 0.511; the tolerance of 1e-3 leaves room for the vol solve.
    const double sd = 0.2 * std::sqrt(28.0 / 365.0);
    EXPECT_NEAR(c, 0.5 * std::erfc(-0.5 * sd / std::sqrt(2.0)), 1e-3) << "the vol solved back near 20 %";
    r.fail = true;
    r.run();
    // This compares pointers, so even an equal copy of the record would fail.
    EXPECT_EQ(r.st.esg.load(), good) << "a failing engine keeps the last record";
}

// The ES rows over a scripted bridge; the job is launched through a recording spawn.
struct EsRig : Rig {
    EsRig() {
        // Starting from a copy of the base rig's config keeps its clock and thresholds; just the
        // bridge reads and the spawn are replaced.
        AnalyticsConfig cfg = ana->config();
        cfg.bridge.es_flow = [this](double w) {
            EXPECT_DOUBLE_EQ(w, 300.0);
            ++flow_calls;
            if (flow_throws) throw std::runtime_error("down");
            return es;
        };
        cfg.bridge.smt_state = [this] { return smt; };
        // An empty chain is too short for a record, so a launched job ends without replacing the
        // esg that gamma() stored.
        cfg.bridge.chain2_state = [] { return ChainSnapshot{}; };
        cfg.bridge.set_delta_map2 = [](const DeltaMap&) {};
        cfg.spawn = [this](std::function<void()> job) {
            // Thrown before the count, so launches holds successful starts only.
            if (spawn_throws) throw std::runtime_error("no thread");
            ++launches;
            if (run_jobs) job();
        };
        ana = std::make_unique<Analytics>(std::move(cfg));
    }
    std::optional<HedgingPressure> es;
    std::optional<SmtRead> smt;
    bool flow_throws = false, spawn_throws = false, run_jobs = true;
    int flow_calls = 0, launches = 0;
    void gamma(double age, double spot = SPOT) {
        auto g = std::make_shared<EsGammaState>();
        g->t = clock.now() - age;
        g->spot = spot;
        ana->_es->esg.store(g);
    }
    // This age runs on the monotonic clock, while gamma() dates its record on the wall clock.
    void nq(double net, double age) { ana->_nq_tide_cache = Analytics::TideCache{net, clock.monotonic() - age}; }
};

TEST(EsLinkage, JobScheduleOnceAMinuteNeverWhileBusy) {
    EsRig r;
    r.run_jobs = false;  // a job that never ends keeps the flag
    r.pass();
    EXPECT_EQ(r.launches, 1);
    EXPECT_TRUE(r.ana->_es->busy.load());
    r.clock.advance(61.0);
    r.pass();
    EXPECT_EQ(r.launches, 1) << "still running";
    // The pass refused at 61 s left the launch stamp alone, so the next one may start a job at
    // once, with no new minute to wait.
    r.ana->_es->busy = false;
    r.pass();
    EXPECT_EQ(r.launches, 2) << "the first tick after it ended";
    r.clock.advance(59.0);
    r.pass();
    EXPECT_EQ(r.launches, 2);

    EsRig f;
    f.spawn_throws = true;
    f.pass();
    EXPECT_FALSE(f.ana->_es->busy.load()) << "a failing thread start clears the flag";
    f.spawn_throws = false;
    f.clock.advance(30.0);
    f.pass();
    EXPECT_EQ(f.launches, 0) << "the stamp moved: next try after 60 s";
    // 30 + 31 = 61 s after the failed start, the job may be tried again.
    f.clock.advance(31.0);
    f.pass();
    EXPECT_EQ(f.launches, 1);
    EXPECT_FALSE(f.ana->_es->busy.load()) << "the job cleared it";
}

TEST(EsLinkage, IndexPressureAndTheTideRewrite) {
    struct Case {
        const char* what;
        double nq_age;
        std::optional<double> gamma_age;
        double px;
        std::optional<double> idx;
    };
    // With a usable ES gamma, 225 is 100 + 200 × 0.625, and 0.625 equals (50 × 5000) / (20 ×
    // 20000), the dollar value of one ES contract over one NQ contract. Without it, or with px 0,
    // the ES weight comes to 0.685 and the sum to 237. Both age limits are exclusive: 599 s and 89
    // s count, 600 s and 90 s do not.
    const std::vector<Case> cases = {
        {"fresh ES gamma", 10.0, 200.0, 20000.0, 225.0},
        {"no ES gamma", 10.0, std::nullopt, 20000.0, 237.0},
        {"ES gamma 599 s old", 10.0, 599.0, 20000.0, 225.0},
        {"ES gamma 600 s old", 10.0, 600.0, 20000.0, 237.0},
        {"px 0", 10.0, 200.0, 0.0, 237.0},
        {"NQ reading 89 s old", 89.0, 200.0, 20000.0, 225.0},
        {"NQ reading 90 s old", 90.0, 200.0, 20000.0, std::nullopt},
    };
    for (const auto& c : cases) {
        EsRig r;
        r.es = HedgingPressure{200.0, 4, 1.0};
        r.nq(100.0, c.nq_age);
        if (c.gamma_age) r.gamma(*c.gamma_age);
        r.pass(c.px);
        EXPECT_EQ(r.last->es_tide.opt(), 200.0) << c.what;
        EXPECT_EQ(r.last->es_tide_n.opt(), 4) << c.what;
        EXPECT_EQ(r.last->idx_tide.opt(), c.idx) << c.what;
        if (c.idx) {
            EXPECT_EQ(r.last->tide_net.opt(), 100.0) << c.what;
        } else {
            // Empty is not the same as absent: the key has been written but holds no value.
            EXPECT_TRUE(r.last->tide_net.empty()) << c.what;
        }
        // Age only matters to the index sum; a record 600 s old is still handed on in es_gex.
        EXPECT_EQ(r.last->es_gex.has_value(), c.gamma_age.has_value()) << c.what;
        if (c.gamma_age) {
            EXPECT_EQ(r.last->es_gex->get(), r.ana->_es->esg.load().get()) << "the same object";
        }
    }

    EsRig none;  // no NQ reading at all, no ES reading
    // A read of 0 with no name is still a read, so both keys are expected with these values.
    none.smt = SmtRead{0, ""};
    none.pass();
    EXPECT_FALSE(none.last->es_tide.present());
    EXPECT_FALSE(none.last->idx_tide.present());
    EXPECT_TRUE(none.last->tide_net.empty());
    EXPECT_EQ(none.last->smt.opt(), 0);
    EXPECT_EQ(none.last->smt_who.opt(), "");
}

TEST(EsLinkage, RefreshEveryFiveSecondsAndAThrowingFlow) {
    EsRig r;
    r.es = HedgingPressure{50.0, 2, 1.0};
    r.smt = SmtRead{-1, "ES"};
    r.pass();
    r.es = HedgingPressure{70.0, 3, 1.0};
    r.clock.advance(3.0);
    r.pass();
    EXPECT_EQ(r.flow_calls, 1);
    EXPECT_EQ(r.last->es_tide.opt(), 50.0) << "the cached reading";
    EXPECT_EQ(r.last->smt.opt(), -1);
    EXPECT_EQ(r.last->smt_who.opt(), "ES");
    // Six seconds after the first read the 5 s limit has passed, so the new value of 70 comes
    // through.
    r.clock.advance(3.0);
    r.pass();
    EXPECT_EQ(r.flow_calls, 2);
    EXPECT_EQ(r.last->es_tide.opt(), 70.0);

    r.flow_throws = true;
    r.smt.reset();
    // A fresh NQ reading would otherwise be written to tide_net, so its absence below shows that
    // the throw cut the ES rows short.
    r.nq(10.0, 1.0);
    r.clock.advance(5.5);
    r.pass();
    EXPECT_EQ(r.flow_calls, 3);
    EXPECT_FALSE(r.last->es_tide.present());
    EXPECT_FALSE(r.last->smt.present());
    EXPECT_FALSE(r.last->tide_net.present()) << "no rewrite after the failure";
    EXPECT_EQ(r.ana->_smt_cache, (SmtRead{-1, "ES"})) << "the SMT cache is not refreshed";
    // The failed read used up its 5 s slot too: one second later there is no new call, and the
    // pass falls back to the cached 70.
    r.clock.advance(1.0);
    r.pass();
    EXPECT_EQ(r.flow_calls, 3);
    EXPECT_EQ(r.last->es_tide.opt(), 70.0) << "the older cache again";
}

// Under ThreadSanitizer: the job on its own thread while the pass reads _esg and es_flow.
TEST(EsLinkage, JobThreadBesideTheGuiThread) {
    Rig r;
    AnalyticsConfig cfg = r.ana->config();
    const auto rows = priced_rows();
    // The rows are captured by value, so the job's thread reads its own copy and not the test's
    // vector.
    cfg.bridge.chain2_state = [rows] { return ChainSnapshot{rows, SPOT}; };
    cfg.spawn = nullptr;  // a real detached thread
    r.ana = std::make_unique<Analytics>(std::move(cfg));
    const auto state = r.ana->_es;  // keeps the job's state for the assertions
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        r.pass();
        seen = r.last->es_gex.has_value();
        // 20000 passes of 1 ms are at most 20 s of fake time, under the 60 s between launches, so
        // the loop starts a single job.
        r.clock.advance(0.001);
        if (!seen) std::this_thread::yield();
    }
    while (state->busy.load()) std::this_thread::yield();
    ASSERT_TRUE(state->esg.load());
    // Read only after busy has dropped, because the record can become visible to a pass before the
    // job has ended.
    EXPECT_EQ(r.client->DELTA_MAP2.load()->size(), rows.size());
}

}  // namespace
}  // namespace analytics_test
