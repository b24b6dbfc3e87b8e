// The ES rows of the pass: the job schedule, the ES option gamma, the ES hedging pressure and
// SMT, the index hedging pressure and the tide_net rewrite.
#include <chrono>
#include <stdexcept>

#include "desk1/analytics/analytics.h"
#include "deskkit/slot_guard.h"

namespace gex_glowmap {

namespace {

double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Analytics::_es_schedule() {
    try {
        const double now = cfg_.clock->monotonic();
        // Due on the first pass and then once the period has passed. While a job is still running
        // _esg_t is left alone, so the next pass after it ends can start another at once.
        if ((!_esg_t || now - *_esg_t > ES_JOB_PERIOD_S) && !_es->busy.load()) {
            // Stamped before anything below can throw, so a failed start waits a full period
            // instead of being retried on each pass.
            _esg_t = now;
            // Raised here and not in the job, so that a later pass sees it even if the new thread
            // has not begun to run. es_job lowers it when it ends.
            _es->busy.store(true);
            if (!cfg_.bridge.chain2_state || !cfg_.bridge.set_delta_map2) throw std::runtime_error("no bridge client");
            EsJobSeams seams;
            seams.chain2_state = cfg_.bridge.chain2_state;
            seams.set_delta_map2 = cfg_.bridge.set_delta_map2;
            // The job reaches no window object and no static: the system clock is read directly.
            const common::Clock* clock = cfg_.clock;
            if (clock == &common::system_clock()) {
                seams.now = wall_now;
            } else {
                // The clock is captured as a bare pointer, so it must outlive the job.
                seams.now = [clock] { return clock->now(); };
                seams.table_clock = clock;
            }
            cfg_.spawn([st = _es, seams = std::move(seams)] { es_job(*st, seams); });
        }
    } catch (...) {
        _es->busy.store(false);
    }
}

void Analytics::_es_linkage(LiveAnalytics& lv, double px) {
    if (auto g = _es->esg.load()) lv.es_gex = std::move(g);

    deskkit::quietly([&] {
        const double now = cfg_.clock->monotonic();
        if (!_es_tide_t || now - *_es_tide_t > ES_TIDE_PERIOD_S) {
            // Stamped before the two bridge calls: if one throws, the caches keep what they had
            // until the next period.
            _es_tide_t = now;
            _es_tide_cache = cfg_.bridge.es_flow(ES_TIDE_WINDOW_S);
            _smt_cache = cfg_.bridge.smt_state();
        }
        if (_es_tide_cache) {
            lv.es_tide = _es_tide_cache->net_delta;
            lv.es_tide_n = _es_tide_cache->n;
        }
        // Guarded on its own so that an error in the index figures does not keep the smt keys
        // below from being written.
        deskkit::quietly([&] {
            const double mono = cfg_.clock->monotonic();
            std::optional<double> q;
            // _flow_step fills this cache, and its stamp comes from the same monotonic clock, so
            // the difference is a true age.
            if (_nq_tide_cache && mono - _nq_tide_cache->t < NQ_TIDE_FRESH_S) q = _nq_tide_cache->net_delta;
            const auto e = lv.es_tide.opt();
            if (q && e) {
                const auto g = _es->esg.load();
                // With no summary the time falls back to 0, and the ratio keeps its default.
                const double gt = g ? g->t : 0.0;
                const bool fresh = cfg_.clock->now() - gt < ES_GEX_FRESH_S;
                double ratio = IDX_RATIO_DEFAULT;
                // Dollar value of one ES contract over that of one desk contract, which turns ES
                // deltas into desk contracts. At an ES spot of 5000 the numerator is 50 * 5000 =
                // 250,000.
                if (g && g->spot != 0.0 && px != 0.0 && fresh) ratio = (ES_POINT_USD * g->spot) / (DESK_POINT_USD * px);
                lv.idx_tide = *q + ratio * *e;
            }
            if (q) {
                lv.tide_net = *q;
            } else {
                lv.tide_net.set_opt(lv.tide_net.opt());
            }
        });
        if (_smt_cache) {
            lv.smt = _smt_cache->div;
            lv.smt_who = _smt_cache->who;
        }
    });
}

}  // namespace gex_glowmap
