// Cross-asset basket, ES extremes and the ES/NQ divergence read.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "feed/measures/measures.h"

namespace bridge_feed {

const std::optional<double>* CrossQuote::find(std::string_view key) const {
    for (const auto& [k, v] : rets) {
        if (k == key) return &v;
    }
    return nullptr;
}

namespace measures {

std::string ret_key(double window_s) {
    if (!std::isfinite(window_s)) throw std::invalid_argument(fmt::format("cross window {} is not finite", window_s));
    const double whole = std::trunc(window_s);
    if (std::abs(whole) > 1e15) throw std::invalid_argument(fmt::format("cross window {} is out of range", window_s));
    return fmt::format("ret{}", static_cast<long long>(whole));
}

std::optional<CrossQuote> cross_quote(std::span<const CrossSample> samples,
                                      std::span<const double> rets, double now) {
    if (samples.empty()) return std::nullopt;
    const CrossSample& newest = samples.back();
    CrossQuote q;
    q.px = newest.px;
    q.age = now - newest.t;
    for (double w : rets) {
        std::string key = ret_key(w);
        // Anchored on the newest sample: a root that stopped still reports the moves that
        // ended at its last sample, and its age tells the caller so.
        const double cut = newest.t - w;
        std::optional<double> value;
        if (samples.front().t <= cut) {
            for (const CrossSample& s : samples) {
                if (s.t >= cut) {
                    if (s.px > 0.0) value = newest.px / s.px - 1.0;
                    break;
                }
            }
        }
        auto same = std::find_if(q.rets.begin(), q.rets.end(), [&](const auto& kv) { return kv.first == key; });
        if (same != q.rets.end()) {
            same->second = value;
        } else {
            q.rets.emplace_back(std::move(key), value);
        }
    }
    return q;
}

std::optional<EsState> es_extremes(std::span<const EsSample> hist, std::optional<double> es_px) {
    if (!es_px || hist.size() < ES_MIN_N) return std::nullopt;
    // Anchored on the newest ES entry, so a stopped ES keeps the extremes around its last price.
    const double now = hist.back().t;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double hi5 = -inf, lo5 = inf, hi30 = -inf, lo30 = inf;
    std::size_t n5 = 0, n30 = 0;
    for (const EsSample& s : hist) {
        const double age = now - s.t;
        if (age <= 300.0) {
            hi5 = std::max(hi5, s.price);
            lo5 = std::min(lo5, s.price);
            ++n5;
        }
        if (age <= 1800.0) {
            hi30 = std::max(hi30, s.price);
            lo30 = std::min(lo30, s.price);
            ++n30;
        }
    }
    if (n5 == 0 || n30 == 0) return std::nullopt;
    return EsState{*es_px, hi5, lo5, hi30, lo30};
}

std::optional<SmtRead> smt_decide(const SmtLists& l) {
    if (l.es_old.size() + l.es_new.size() < SMT_MIN_N || l.nq_old.size() + l.nq_new.size() < SMT_MIN_N ||
        l.es_old.empty() || l.es_new.empty() || l.nq_old.empty() || l.nq_new.empty()) {
        return std::nullopt;
    }
    auto hi = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    auto lo = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const bool es_hh = hi(l.es_new) > hi(l.es_old);
    const bool nq_hh = hi(l.nq_new) > hi(l.nq_old);
    const bool es_ll = lo(l.es_new) < lo(l.es_old);
    const bool nq_ll = lo(l.nq_new) < lo(l.nq_old);
    // Highs are examined first; a confirmed high leaves the decision to the lows.
    if (es_hh != nq_hh) return SmtRead{-1, es_hh ? "NQ" : "ES"};
    if (es_ll != nq_ll) return SmtRead{+1, es_ll ? "NQ" : "ES"};
    return SmtRead{0, ""};
}

}  // namespace measures
}  // namespace bridge_feed
