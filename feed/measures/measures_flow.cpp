// Bar order flow over copied tails of the bar store.
#include <cstddef>

#include "feed/measures/measures.h"

namespace bridge_feed::measures {

namespace {
// Fewest copied rows (completed bars plus the forming one) that give a record.
constexpr std::size_t FLOW_MIN_ROWS = 6;
constexpr std::size_t SERIES_MIN_ROWS = 3;
constexpr double ABSORB_VOL = 1.5;    // volume above this multiple of the mean
constexpr double ABSORB_RANGE = 0.7;  // range below this multiple of the mean
}  // namespace

std::size_t flow_rows_needed(int window) {
    return window < 4 ? 0 : static_cast<std::size_t>(window) + 2;
}

std::size_t flow_series_rows_needed(int window) {
    return window < 2 ? 0 : static_cast<std::size_t>(window) + 1;
}

std::optional<BarFlow> bar_flow(std::span<const BarRow> rows, int window) {
    if (window < 4 || rows.size() < FLOW_MIN_ROWS) return std::nullopt;
    const auto completed = rows.first(rows.size() - 1);  // the forming bar never counts
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(window), completed.size());
    const auto recent = completed.last(take);

    double cvd = 0.0, sum_v = 0.0, sum_r = 0.0;
    for (const BarRow& b : recent) {
        cvd += b.bv - b.sv;
        sum_v += b.v;
        sum_r += b.h - b.l;
    }
    const double avgv = recent.empty() ? 0.0 : sum_v / static_cast<double>(recent.size());
    const double avgr = recent.empty() ? 0.0 : sum_r / static_cast<double>(recent.size());

    const BarRow& last = completed.back();
    const double tot = last.bv + last.sv;
    BarFlow f;
    f.cvd = cvd;
    f.delta = last.bv - last.sv;
    f.buyfrac = tot > 0.0 ? last.bv / tot : 0.5;
    f.vol = last.v;
    f.absorb = avgv > 0.0 && avgr > 0.0 && last.v > ABSORB_VOL * avgv &&
               (last.h - last.l) < ABSORB_RANGE * avgr;
    return f;
}

FlowSeries bar_flow_series(std::span<const BarRow> rows) {
    FlowSeries out;
    if (rows.size() < SERIES_MIN_ROWS) return out;
    out.reserve(rows.size() - 1);
    for (const BarRow& b : rows.first(rows.size() - 1)) {
        if (b.t > 0.0) out.emplace_back(b.t, b.bv - b.sv);
    }
    return out;
}

}  // namespace bridge_feed::measures
