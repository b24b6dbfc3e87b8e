#pragma once
// The bridge's market records: what the client stores and hands out, and what the measures read.
// Below both the client (feed/bridge_feed.h) and the measures (feed/measures/measures.h).
// Prices in futures points, sizes in contracts, times in epoch seconds.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bridge_feed {

struct BookLevel {
    double price = 0.0;
    double size = 0.0;
    bool operator==(const BookLevel&) const = default;
};
using BookSide = std::vector<BookLevel>;  // inside out: bids descending, asks ascending
struct BookLadder {
    BookSide bids;
    BookSide asks;
    // The book's best ask lay below its best bid before the sides were cut at the last price:
    // the cut can leave one level on each side at that price, which is no locked book.
    bool crossed = false;
};
// Seconds each level has rested without interruption.
struct LevelAges {
    std::map<double, double> bids;
    std::map<double, double> asks;
};
// (first seen, last seen) of a level's unbroken resting span.
struct RestSpan {
    double first_seen = 0.0;
    double last_seen = 0.0;
};

struct BarRow {
    double o, h, l, c, v, bv, sv, t;  // t: bar open, epoch seconds (0 when the bridge sent none)
};
struct OhlcvBar {
    double o, h, l, c, v;
    bool operator==(const OhlcvBar&) const = default;
};
struct TimedBar {
    double t, o, h, l, c, v;
    bool operator==(const TimedBar&) const = default;
};

struct PrintTuple {
    double t;
    double price;
    double size;
    int side;  // +1 buyer-initiated (uptick), -1 seller-initiated
    bool operator==(const PrintTuple&) const = default;
};
// One basket sample; t is the bridge's stamp (the local clock when it sent none).
struct CrossSample {
    double t;
    double px;
};
struct EsSample {
    double t;
    double price;
};

struct OptionKey {
    std::string exp;
    double strike = 0.0;
    std::string cp;
    bool operator==(const OptionKey& o) const { return strike == o.strike && exp == o.exp && cp == o.cp; }
    bool operator<(const OptionKey& o) const;
};
struct OptionKeyHash {
    std::size_t operator()(const OptionKey& k) const;
};
struct ChainEntry {
    double bid = 0.0;
    double ask = 0.0;
    std::optional<double> oi;
    double t = 0.0;
};
// One live option quote: exp is the expiry text as sent (an ISO date, possibly with a time of
// day; "" when the bridge sent none), cp "C" or "P", bid and ask 0 when the bridge sent none.
// gamma's quote table reads the same record.
struct ChainRow {
    std::string exp;
    double strike = 0.0;
    std::string cp;
    double bid = 0.0;
    double ask = 0.0;
    std::optional<double> oi;
};
struct ChainSnapshot {
    std::vector<ChainRow> rows;
    std::optional<double> spot;
};
struct OptionPrint {
    double t;
    std::string exp;
    double k;
    std::string cp;
    double px, sz, bid, ask;
};
using OptionVolumeMap = std::unordered_map<OptionKey, double, OptionKeyHash>;
using DeltaMap = std::unordered_map<OptionKey, double, OptionKeyHash>;

}  // namespace bridge_feed
