#pragma once
// The bridge's message lines, written with fmt straight into a batch (one JSON object and a
// line feed each). Prices are written with the market's decimals so they sit on its tick grid.
#include <string>
#include <string_view>
#include <vector>

#include "tools/bridge_sim/book.h"
#include "tools/bridge_sim/options.h"

namespace bridge_sim {

struct Bar {
    double t = 0.0;  // open time, epoch seconds on a whole minute
    double o = 0.0;
    double h = 0.0;
    double l = 0.0;
    double c = 0.0;
    long long v = 0;
    long long bv = 0;
    long long sv = 0;
};

void quote_line(std::string& out, double price, int decimals, int vol, double t);
void dom_line(std::string& out, const std::vector<Level>& bids, const std::vector<Level>& asks,
              double tick, int decimals, bool snap, double t);
void bar_line(std::string& out, const Bar& b, int decimals);
void bars_end_line(std::string& out);
void x_line(std::string& out, std::string_view root, double px, int decimals, double t);
void es_line(std::string& out, double price, double t);
void opt_line(std::string& out, const Contract& c, int u_decimals, double t);
// type: "opttrade" or "opttrade2".
void opttrade_line(std::string& out, std::string_view type, const Contract& c, double px, int sz,
                   double t);
void probe_line(std::string& out, const std::vector<std::string>& symbols, std::size_t options,
                bool es);

}  // namespace bridge_sim
