#pragma once
// The plain shapes of the live state that the measures read: futures prints, bars, option keys
// and prints, basket and ES samples, and the delta map keyed by option.
#include <compare>
#include <map>
#include <string>

namespace bridge_feed::measures {

// One futures print; side +1 buyer-initiated, -1 seller-initiated (tick rule).
struct PrintTuple {
    double t = 0.0;
    double price = 0.0;
    double size = 0.0;
    int side = 1;
    bool operator==(const PrintTuple&) const = default;
};

// One stored one-minute bar; t the open time, 0 when the bridge sent none.
struct BarRow {
    double o = 0.0, h = 0.0, l = 0.0, c = 0.0, v = 0.0, bv = 0.0, sv = 0.0, t = 0.0;
};

// (expiry text, strike, "C" or "P"); lookups are exact.
struct OptionKey {
    std::string exp;
    double strike = 0.0;
    std::string cp;
    auto operator<=>(const OptionKey&) const = default;
    bool operator==(const OptionKey&) const = default;
};

// One option trade with the quote at the print; missing fields held as 0.0.
struct OptionPrint {
    double t = 0.0;
    std::string exp;
    double k = 0.0;
    std::string cp;
    double px = 0.0;
    double sz = 0.0;
    double bid = 0.0;
    double ask = 0.0;
};

// One cross-asset basket sample, and one ES price sample.
struct CrossSample {
    double t = 0.0;
    double px = 0.0;
};
struct EsSample {
    double t = 0.0;
    double price = 0.0;
};

// Option deltas pushed by the gamma side.
using DeltaMap = std::map<OptionKey, double>;

}  // namespace bridge_feed::measures
