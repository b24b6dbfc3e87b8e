/*
 * Parses one stream line, picks a branch by its type field and returns a LineCheck with the type,
 * an error text and, for depth messages, the snapshot flag and level counts. The caller supplies
 * the market's steps in MarketFacts, and on_grid measures prices, strikes and bar times against
 * them. No result carries over from one line to the next. Parse and field errors come back as text
 * in the result instead of leaving as a JsonError.
 */
#pragma once
// Checks one line of the stream against the bridge's message catalogue: one JSON object of a
// known type, carrying the fields the client reads with usable values.
#include <cmath>
#include <set>
#include <string>

#include "common/json.h"

namespace bridge_sim_test {

struct MarketFacts {
    double tick;         // futures tick of the stream's market
    double strike_step;  // option strike step of the stream's chain
};

struct LineCheck {
    std::string type;
    std::string error;  // empty when the line is sound
    bool snap = false;
    std::size_t bids = 0;
    std::size_t asks = 0;
};

inline bool on_grid(double v, double step) {
    // Measures the distance to the nearest multiple in steps, so tiny division errors pass:
    // 30550.25 / 0.25 gives 122201, while 30550.3 / 0.25 gives about 122201.2 and fails. NaN fails
    // too, since comparisons with it are false.
    const double q = v / step;
    return std::abs(q - std::round(q)) < 1e-6;
}

inline LineCheck check_line(const std::string& line, const MarketFacts& m) {
    LineCheck r;
    common::JsonDocument doc;
    try {
        doc = common::parse_json(line);
    } catch (const common::JsonError& e) {
        r.error = std::string("not JSON: ") + e.what();
        return r;
    }
    if (!doc.IsObject()) {
        r.error = "not an object";
        return r;
    }
    try {
        r.type = common::get_string(doc, "type");
        auto num = [&](const char* k) { return common::get_number(doc, k); };
        // A later failure overwrites an earlier one, so error names the last check that failed.
        auto fail = [&](const std::string& why) { r.error = r.type + ": " + why; };
        static const std::set<std::string> roots = {"ES", "YM", "RTY", "ZN", "6E", "GC", "CL"};
        if (r.type == "quote") {
            // The !(x > 0) form also refuses NaN, which a test for x <= 0 would let through.
            if (!(num("price") > 0) || !on_grid(num("price"), m.tick)) fail("price off the grid");
            if (!(num("vol") > 0)) fail("a print without size");
        } else if (r.type == "x") {
            if (!roots.count(common::get_string(doc, "s"))) fail("unknown root");
            if (!(num("px") > 0) || !(num("t") > 1e9)) fail("bad px or t");
        } else if (r.type == "es") {
            if (!(num("price") > 0) || !on_grid(num("price"), 0.25)) fail("bad price");
        } else if (r.type == "dom") {
            const auto* snap = common::member(doc, "snap");
            // A missing or non-boolean snap counts as false, and the line is then judged as an
            // incremental update.
            r.snap = snap != nullptr && snap->IsBool() && snap->GetBool();
            // The start values stand for an empty side: a snapshot with bids alone keeps best_ask
            // at 1e300, so the spread test refuses it.
            double best_bid = -1, best_ask = 1e300;
            for (const char* side : {"bids", "asks"}) {
                const auto& a = common::get_array(doc, side);
                for (const auto& pair : a.GetArray()) {
                    if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsNumber() || !pair[1].IsNumber()) {
                        fail("a level that is not a [price, size] pair");
                        return r;
                    }
                    const double p = pair[0].GetDouble(), s = pair[1].GetDouble();
                    // Size 0 is legal in an update, where it removes the level, but not in a
                    // snapshot.
                    if (!on_grid(p, m.tick) || s < 0 || (r.snap && s <= 0)) fail("bad level");
                    if (side[0] == 'b') best_bid = std::max(best_bid, p);
                    else best_ask = std::min(best_ask, p);
                }
                (side[0] == 'b' ? r.bids : r.asks) = a.Size();
            }
            if (r.snap && (r.bids + r.asks < 4 || best_ask - best_bid > 25.0 || best_ask <= best_bid))
                fail("a snapshot the client would reject");
        } else if (r.type == "bar") {
            const double o = num("o"), h = num("h"), l = num("l"), c = num("c");
            if (!(o > 0 && l > 0) || h < std::max(o, c) || l > std::min(o, c)) fail("prices out of order");
            // Compared exactly, which holds for whole-number volumes stored in a double.
            if (num("bv") + num("sv") != num("v") || num("v") < 0) fail("volumes do not add up");
            if (!(num("t") > 1e9) || !on_grid(num("t"), 60.0)) fail("open time off the minute");
        } else if (r.type == "bars_end") {
        } else if (r.type == "probe") {
            if (!common::member(doc, "symbols") || !common::member(doc, "options") || !common::member(doc, "es"))
                fail("missing members");
        } else if (r.type == "opt" || r.type == "opttrade" || r.type == "opttrade2") {
            const std::string exp = common::get_string(doc, "exp");
            const std::string cp = common::get_string(doc, "cp");
            if (exp.size() != 10 || exp[4] != '-' || exp[7] != '-') fail("expiry is not an ISO date");
            if (!(num("k") > 0) || !on_grid(num("k"), m.strike_step)) fail("strike off the step");
            if (cp != "C" && cp != "P") fail("cp is not C or P");
            if (num("bid") < 0 || !(num("ask") > num("bid"))) fail("bid and ask out of order");
            if (r.type == "opt") {
                if (num("oi") < 0 || !(num("u") > 0)) fail("bad oi or u");
            } else if (!(num("px") > 0) || !(num("sz") > 0)) {
                fail("bad px or sz");
            }
        } else {
            r.error = "unknown type '" + r.type + "'";
        }
    } catch (const common::JsonError& e) {
        // A JsonError from a field read ends the checks here; type is still empty if reading it
        // was what threw.
        r.error = r.type + ": " + e.what();
    }
    return r;
}

}  // namespace bridge_sim_test
