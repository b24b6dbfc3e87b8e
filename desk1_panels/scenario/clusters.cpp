/*
 * Groups nearby price levels so that several names for about the same price become one entry.
 * Candidates are sorted through pointers, leaving the caller's list untouched, then one pass cuts
 * the sorted order into runs and turns each run into a cluster. An empty list gives an empty
 * result.
 */
#include <algorithm>

#include "desk1_panels/scenario/scenario_dock.h"

namespace tarsel_panels {

std::vector<LevelCluster> _cluster_levels(const std::vector<LevelCandidate>& cands, double tol) {
    std::vector<LevelCluster> out;
    if (cands.empty()) return out;
    std::vector<const LevelCandidate*> sorted;
    sorted.reserve(cands.size());
    for (const auto& c : cands) sorted.push_back(&c);
    // Stable, so candidates at the same price keep the caller's order, which decides tag order and
    // which note wins.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LevelCandidate* a, const LevelCandidate* b) { return a->price < b->price; });
    std::size_t i = 0;
    while (i < sorted.size()) {
        std::size_t j = i + 1;
        // Each member is compared with the one just below it, so a run can span more than tol.
        while (j < sorted.size() && sorted[j]->price - sorted[j - 1]->price <= tol) ++j;
        LevelCluster c;
        double sum = 0.0;
        std::vector<std::string> tags;
        for (std::size_t k = i; k < j; ++k) {
            sum += sorted[k]->price;
            if (std::find(tags.begin(), tags.end(), sorted[k]->tag) == tags.end()) tags.push_back(sorted[k]->tag);
            if (c.note.empty()) c.note = sorted[k]->note;
        }
        // With tol 8, prices 100, 106 and 113 form one run with a mean of about 106.33.
        c.price = sum / static_cast<double>(j - i);
        for (std::size_t k = 0; k < tags.size(); ++k) c.tags += (k ? " + " : "") + tags[k];
        out.push_back(std::move(c));
        i = j;
    }
    return out;
}

}  // namespace tarsel_panels
