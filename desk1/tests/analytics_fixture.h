#pragma once
// The live-analytics rig with its bridge lines checked as they are applied, and bar arrays.
#include <gtest/gtest.h>

#include <string>

#include "desk1/tests/analytics_rig.h"

namespace analytics_test {

// A bar array of n one-minute rows: close c(i), high c + 1, low c - 1, open c, volume v(i).
template <class Close, class Vol>
BarArray make_bars(std::size_t n, Close c, Vol v) {
    BarArray b;
    b.cols = 6;
    for (std::size_t i = 0; i < n; ++i) {
        const double close = c(i);
        b.data.insert(b.data.end(), {static_cast<double>(i), close, close + 1.0, close - 1.0, close, v(i)});
    }
    return b;
}
inline BarArray flat_bars(std::size_t n, double close = 20000.0, double vol = 100.0) {
    return make_bars(n, [close](std::size_t) { return close; }, [vol](std::size_t) { return vol; });
}

struct Rig : AnalyticsRig {
    using AnalyticsRig::AnalyticsRig;
    void line(const std::string& json) { ASSERT_TRUE(client->_apply_line(json)) << json; }
};

}  // namespace analytics_test
