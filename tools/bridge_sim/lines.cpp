/*
 * Formats bridge messages by appending to a string the caller owns. Nothing here clears that
 * string, so a batch holds its messages in the order the functions were called. Names, dates and
 * types are copied in without JSON escaping, so callers must pass text that needs none. In the fmt
 * formats a doubled brace stands for one literal brace.
 */
#include "tools/bridge_sim/lines.h"

#include <fmt/format.h>

#include <iterator>

namespace bridge_sim {

namespace {

// Writes levels as [[price,size],...], turning each integer tick index into a price: index 80001
// with tick 0.25 and two decimals gives 20000.25. An empty list gives [], which is still valid
// JSON.
void side(std::string& out, const std::vector<Level>& levels, double tick, int decimals) {
    auto it = std::back_inserter(out);
    out.push_back('[');
    bool first = true;
    for (const Level& l : levels) {
        if (!first) out.push_back(',');
        first = false;
        // The precision is an argument of its own and must directly follow the value it applies
        // to.
        fmt::format_to(it, "[{:.{}f},{}]", static_cast<double>(l.idx) * tick, decimals, l.size);
    }
    out.push_back(']');
}

}  // namespace

void quote_line(std::string& out, double price, int decimals, int vol, double t) {
    fmt::format_to(std::back_inserter(out), "{{\"type\":\"quote\",\"price\":{:.{}f},\"vol\":{},\"t\":{:.3f}}}\n",
                   price, decimals, vol, t);
}

void dom_line(std::string& out, const std::vector<Level>& bids, const std::vector<Level>& asks,
              double tick, int decimals, bool snap, double t) {
    // The snap key appears only on full snapshots, so a reader must take its absence to mean
    // changes. These are plain strings, not fmt formats, hence the single braces.
    out += snap ? "{\"type\":\"dom\",\"snap\":true,\"bids\":" : "{\"type\":\"dom\",\"bids\":";
    side(out, bids, tick, decimals);
    out += ",\"asks\":";
    side(out, asks, tick, decimals);
    fmt::format_to(std::back_inserter(out), ",\"t\":{:.3f}}}\n", t);
}

void bar_line(std::string& out, const Bar& b, int d) {
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"bar\",\"o\":{:.{}f},\"h\":{:.{}f},\"l\":{:.{}f},\"c\":{:.{}f},"
                   "\"v\":{},\"bv\":{},\"sv\":{},\"t\":{:.0f}}}\n",
                   b.o, d, b.h, d, b.l, d, b.c, d, b.v, b.bv, b.sv, b.t);
}

void bars_end_line(std::string& out) { out += "{\"type\":\"bars_end\"}\n"; }

void x_line(std::string& out, std::string_view root, double px, int decimals, double t) {
    fmt::format_to(std::back_inserter(out), "{{\"type\":\"x\",\"s\":\"{}\",\"px\":{:.{}f},\"t\":{:.3f}}}\n",
                   root, px, decimals, t);
}

// Two decimals are fixed here, whichever market the stream belongs to.
void es_line(std::string& out, double price, double t) {
    fmt::format_to(std::back_inserter(out), "{{\"type\":\"es\",\"price\":{:.2f},\"t\":{:.3f}}}\n", price, t);
}

void opt_line(std::string& out, const Contract& c, int u_decimals, double t) {
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"opt\",\"exp\":\"{}\",\"k\":{},\"cp\":\"{}\",\"bid\":{:.2f},"
                   "\"ask\":{:.2f},\"oi\":{},\"u\":{:.{}f},\"t\":{:.3f}}}\n",
                   c.exp, c.k, c.call ? "C" : "P", c.bid, c.ask, c.oi, c.u, u_decimals, t);
}

void opttrade_line(std::string& out, std::string_view type, const Contract& c, double px, int sz,
                   double t) {
    fmt::format_to(std::back_inserter(out),
                   "{{\"type\":\"{}\",\"exp\":\"{}\",\"k\":{},\"cp\":\"{}\",\"px\":{:.2f},"
                   "\"sz\":{},\"bid\":{:.2f},\"ask\":{:.2f},\"t\":{:.3f}}}\n",
                   type, c.exp, c.k, c.call ? "C" : "P", px, sz, c.bid, c.ask, t);
}

void probe_line(std::string& out, const std::vector<std::string>& symbols, std::size_t options,
                bool es) {
    out += "{\"type\":\"probe\",\"symbols\":[";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // The comma goes before every symbol but the first, so none trails.
        if (i) out.push_back(',');
        fmt::format_to(std::back_inserter(out), "\"{}\"", symbols[i]);
    }
    fmt::format_to(std::back_inserter(out), "],\"options\":{},\"es\":{}}}\n", options,
                   es ? "true" : "false");
}

}  // namespace bridge_sim
