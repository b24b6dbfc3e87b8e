#pragma once
// The live record of a recorded magnet frame around 21,000: bias, tide, session references, book
// pools and the ES walls the fusion turns into candidates. Free of gtest, for the benchmarks too.
#include <memory>
#include <vector>

#include "desk1/analytics/live_analytics.h"

namespace magnet_testing {

inline gex_glowmap::LiveAnalytics recorded_live(const gex_glowmap::GammaLevels& L, double es_flip_rel) {
    gex_glowmap::LiveAnalytics lv;
    lv.levels = std::make_shared<const gex_glowmap::GammaLevels>(L);
    lv.em_scalp = 38.0;
    lv.mkt_bias = 0.42;
    lv.mkt_bias_conv = 0.7;
    lv.x_lean = 0.0008;
    lv.es_tide = 180.0;
    lv.mins_to_close = 75.0;
    lv.vwap = 20968.25;
    lv.rv = 0.16;
    lv.book.pools_above = std::vector<gex_glowmap::LiquidityPool>{{21062.0, 340.0}, {21130.0, 510.0}};
    lv.book.pools_below = std::vector<gex_glowmap::LiquidityPool>{{20941.0, 620.0}};
    lv.book.onh = 21041.75;
    lv.book.onl = 20912.5;
    lv.book.pdh = 21088.0;
    lv.book.pdl = 20851.25;
    lv.book.settle = 20990.0;
    gex_glowmap::EsGammaState es;
    es.total = 2.1e9;
    es.cw_rel = 0.0061;
    es.pw_rel = -0.0115;
    es.flip_rel = es_flip_rel;
    lv.es_gex = std::make_shared<const gex_glowmap::EsGammaState>(es);
    return lv;
}

}  // namespace magnet_testing
