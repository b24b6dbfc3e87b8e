// Scoring the magnet's candidates: ES walls, report-card tag weights, the playbook's hour
// factor, the book in the way and the walls in the way.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/json_cache.h"
#include "desk1_panels/magnet/magnet_core.h"
#include "registry/data_files.h"

namespace tarsel_panels {

using common::JsonValue;
using gex_glowmap::GammaLevels;
using gex_glowmap::LiveAnalytics;

namespace {

// A value that a plain truth test would call false: null, false, 0, "", [] or {}.
bool falsy(const JsonValue& v) { return !common::json_truthy(v); }

// A cell's number; `missing` when absent or null. Throws on any other type.
double num_or(const JsonValue& cell, std::string_view key, double missing) {
    const JsonValue* v = common::member(cell, key);
    if (!v || v->IsNull()) return missing;
    if (!v->IsNumber()) throw common::JsonError("not a number: " + std::string(key));
    return v->GetDouble();
}

int sign(double v) { return (v > 0.0) - (v < 0.0); }


}  // namespace

// Returns the reject rate as a fraction, so reject_pct 72 gives 0.72, and 0.6 when the card has no
// usable figure. Wrong types throw, and neither magnet_barrier nor magnet_score catches that, so
// the error leaves the scoring as a whole.
double _rej(const JsonValue* stats, std::string_view kind) {
    if (!stats || falsy(*stats)) return 0.6;
    const JsonValue* cell = common::member(*stats, kind);
    if (!cell && !stats->IsObject()) throw common::JsonError("level scorecard is not an object");
    if (!cell || falsy(*cell)) return 0.6;
    if (!cell->IsObject()) throw common::JsonError("level scorecard entry is not an object: " + std::string(kind));
    // The count only has to be present and non-zero; its size does not weight the result.
    const JsonValue* n = common::member(*cell, "n");
    if (!n || falsy(*n)) return 0.6;
    const JsonValue* pct = common::member(*cell, "reject_pct");
    // A reject_pct of 0 is falsy as well and gives the default 0.6.
    if (!pct || falsy(*pct)) return 0.6;
    if (!pct->IsNumber()) throw common::JsonError("reject_pct is not a number: " + std::string(kind));
    return pct->GetDouble() / 100.0;
}

TagWeights magnet_tag_weights(const std::filesystem::path& path, std::shared_ptr<const common::JsonDocument>& cache) {
    TagWeights tagw;
    try {
        common::load_json_cached(path, cache);
        const JsonValue* by_tag = common::member(*cache, "by_tag");
        if (!by_tag || by_tag->IsNull()) return tagw;
        if (!by_tag->IsObject()) return tagw;
        for (const auto& m : by_tag->GetObject()) {
            // The first entry that is not an object ends the loop, but the weights already
            // collected are still returned.
            if (!m.value.IsObject()) break;
            // Tags with fewer than 10 samples get no weight here, so magnet_score leaves their
            // factor at 1.0 unless another key matches.
            if (num_or(m.value, "n", 0.0) < 10.0) continue;
            const double skill = num_or(m.value, "skill_pp", 0.0);
            // Skill 10 gives 0.6 + 0.4 = 1.0, the neutral weight; skill 30 would give 1.8 and is
            // held at 1.5, and -15 would give 0 and is raised to 0.15. Entries keep the card's
            // order, which decides between several matching keys later.
            tagw.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                              std::max(0.15, std::min(1.5, 0.6 + skill / 25.0)));
        }
    } catch (const std::exception&) {
        // A missing, half-written or malformed card: the weights gathered so far stand.
    }
    return tagw;
}

double magnet_hour_factor(const std::filesystem::path& path, std::optional<int> et_hour,
                          std::shared_ptr<const common::JsonDocument>& cache) {
    double hr_k = 1.0;
    try {
        // Loaded before the hour is checked, so the cache is brought up to date even when no hour
        // is given.
        common::load_json_cached(path, cache);
        if (!et_hour) return hr_k;
        // The machine clock is Pacific time; the playbook is keyed by the Eastern hour.
        const std::string key = std::to_string((*et_hour % 24 + 24) % 24);
        const JsonValue* cell = common::member(*cache, key);
        // Needs at least 8 samples for the hour. An eff of 0.4 gives 1.0, the neutral width; a
        // missing eff counts as 0.3 and gives 0.95.
        if (cell && cell->IsObject() && num_or(*cell, "n", 0.0) >= 8.0) hr_k = 0.8 + 0.5 * num_or(*cell, "eff", 0.3);
    } catch (const std::exception&) {
        // Without a readable playbook the kernel keeps its width.
    }
    return hr_k;
}

double magnet_book_avg(const bridge_feed::BookSide& side, double px) {
    double near_sum = 0.0, all_sum = 0.0;
    std::size_t near_n = 0;
    for (const auto& l : side) {
        all_sum += l.size;
        if (std::abs(l.price - px) <= 150.0) {
            near_sum += l.size;
            ++near_n;
        }
    }
    double avg = 0.0;
    // Fewer than 10 levels within 150 points are too few for a local average, so the whole side is
    // used instead.
    if (near_n >= 10)
        avg = near_sum / static_cast<double>(near_n);
    else if (!side.empty())
        avg = all_sum / static_cast<double>(side.size());
    // An empty side or all-zero sizes give 1.0, because magnet_vacuum divides by this value.
    return avg == 0.0 ? 1.0 : avg;
}

double magnet_vacuum(const bridge_feed::BookSide* side, double avg, double px, double level) {
    // Uses the same limit of 20 levels as magnet_score, which computes the average only above it.
    if (!side || side->size() <= 20) return 1.0;
    const double lo = std::min(px, level), hi = std::max(px, level);
    double sum = 0.0;
    std::size_t n = 0;
    for (const auto& l : *side)
        if (lo <= l.price && l.price <= hi) {
            sum += l.size;
            ++n;
        }
    // Fewer than 3 levels on the way, ends included, leave the factor neutral.
    if (n < 3) return 1.0;
    // Sizes 10, 20 and 30 on the way against an average of 40 give 20 / 40 = 0.5, which counts as
    // thin.
    const double ratio = sum / static_cast<double>(n) / avg;
    if (ratio < 0.6) return 1.15;  // thin book in the way
    if (ratio > 1.6) return 0.85;  // thick book in the way
    return 1.0;
}

double magnet_barrier(const GammaLevels& L, const JsonValue* stats, double px, double level) {
    const std::pair<const char*, std::optional<double>> majors[] = {
        {"call_wall", L.call_wall}, {"put_wall", L.put_wall}, {"hvl", L.hvl}, {"flip", L.flip}};
    double barrier = 1.0;
    for (const auto& [kind, wall] : majors) {
        if (!wall || *wall == 0.0) continue;
        const double w = *wall;
        // The comparisons are strict, so a wall exactly at the price or at the candidate does not
        // block.
        const bool between = (px < w && w < level) || (level < w && w < px);
        // A wall within 8 points of the candidate is treated as part of the target. Others
        // multiply: one wall with reject rate 0.6 leaves 0.67 of the score, two leave about 0.45.
        if (between && std::abs(w - level) > 8.0) barrier *= 1.0 - 0.55 * _rej(stats, kind);
    }
    return barrier;
}

std::optional<MagnetScoring> magnet_score(MagnetContext& ctx, const MagnetInputs& in, MagnetMemory& mem) {
    const LiveAnalytics& lv = in.live();
    const GammaLevels& L = in.levels();
    const double px = ctx.px;

    MagnetScoring out;
    const gex_glowmap::EsGammaState* esg = lv.es_gex.has_value() ? lv.es_gex->get() : nullptr;
    // A total of exactly zero counts as not positive, so it agrees with a negative regime.
    out.es_agree = esg && (esg->total > 0.0) == ctx.pos_regime;
    if (esg) {
        const std::pair<const std::optional<double>*, const char*> es[] = {
            {&esg->cw_rel, "ES-wall"}, {&esg->pw_rel, "ES-wall"}, {&esg->flip_rel, "ES-flip"}};
        // The ES levels are relative offsets, so 0.01 at price 5000 adds a candidate at 5050.
        // Offsets of 2 % or more are ignored, and agreement with the regime raises the weight from
        // 0.32 to 0.5.
        for (const auto& [r, tag] : es)
            if (*r && std::abs(**r) < 0.02) ctx.cands.push_back({px * (1.0 + **r), out.es_agree ? 0.5 : 0.32, tag});
    }
    // Tested after the ES levels are added, since they may be the only candidates.
    if (ctx.cands.empty()) return std::nullopt;

    const TagWeights tagw = magnet_tag_weights(in.dir / data_files::MAGNET_STATS_JSON, mem._mstats);
    const double hr_k = magnet_hour_factor(in.dir / data_files::PLAYBOOK_JSON, in.et_hour, mem._pbk);

    std::optional<bridge_feed::BookLadder> book;
    if (in.dom && *in.dom) {
        try {
            book = (*in.dom)();
        } catch (const std::exception&) {
            // No book client: every candidate keeps vac 1.0.
        }
    }
    // These pointers refer into book, which therefore has to outlive the loop below.
    const bridge_feed::BookSide* bk_b = book ? &book->bids : nullptr;
    const bridge_feed::BookSide* bk_a = book ? &book->asks : nullptr;
    std::optional<double> avg_b, avg_a;

    const double k = !ctx.vrp ? 1.0 : *ctx.vrp > 1.3 ? 1.35 : *ctx.vrp < 0.8 ? 0.75 : 1.0;
    // The width sets how fast scores fall with distance: em_s 50 gives 70 points, and a vrp above
    // 1.3 stretches that to 94.5 before the hour factor.
    const double width = std::max(1.4 * ctx.em_s, 55.0) * k * hr_k;
    const bool day_filter = ctx.em_day && *ctx.em_day != 0.0 && ctx.anchor && *ctx.anchor != 0.0;

    for (const auto& c : ctx.cands) {
        // With the anchor at 5000 and em_day 40, candidates more than 50 points from the anchor
        // are dropped.
        if (day_filter && std::abs(c.price - *ctx.anchor) > 1.25 * *ctx.em_day) continue;
        const double d = std::abs(c.price - px);
        if (d > 280.0) continue;
        // The clamp keeps the factor between 0.1 and 1.9, so a candidate against the lean is
        // weakened but never turns negative. With s_eff 0.5 a level above gets 1.45 and one below
        // 0.55.
        const double align = 1.0 + 0.9 * std::max(-1.0, std::min(1.0, sign(c.price - px) * ctx.s_eff));
        const double kern = std::exp(-d / width);

        const bool above = c.price > px;
        const bridge_feed::BookSide* side = above ? bk_a : bk_b;
        // A reference, so the average computed for the first candidate on a side is reused for the
        // later ones.
        std::optional<double>& avg = above ? avg_a : avg_b;
        double vac = 1.0;
        if (side && side->size() > 20) {
            if (!avg) avg = magnet_book_avg(*side, px);
            vac = magnet_vacuum(side, *avg, px, c.price);
        }

        const double barrier = magnet_barrier(L, in.stats, px, c.price);
        double tw = 1.0;
        // A key matches anywhere inside the tag, and the first match in card order wins.
        for (const auto& [key, factor] : tagw)
            if (c.tag.find(key) != std::string::npos) {
                tw = factor;
                break;
            }
        out.scored.push_back({c.weight * align * kern * barrier * vac * tw, c.price, c.tag});
    }
    if (out.scored.empty()) return std::nullopt;
    // The stable sort keeps candidates with equal keys in the order they were added, so ties
    // resolve the same way for the same input.
    std::stable_sort(out.scored.begin(), out.scored.end(),
                     [](const MagnetScore& a, const MagnetScore& b) { return _score_key(a) < _score_key(b); });
    return out;
}

}  // namespace tarsel_panels
