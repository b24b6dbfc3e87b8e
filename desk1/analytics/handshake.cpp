/*
 * Samples two JSON files into one record that is shared as const. The status file is read on each
 * call and its signals are kept only while both the file and the epoch inside it are recent. The
 * stats are carried over from the previous sample and reloaded on a slower period, which the
 * caller tracks by passing the same stats_t each time.
 */
#include "desk1/analytics/handshake.h"

#include "common/file_open.h"
#include "common/json_cache.h"

namespace gex_glowmap {

using common::file_mtime;
using common::json_truthy;

namespace {

bool stats_truthy(const std::shared_ptr<const common::JsonDocument>& d) { return d && json_truthy(*d); }

std::shared_ptr<const common::JsonDocument> fresh_signals(const std::filesystem::path& p, double now) {
    // Written as a negated "less than" so that a NaN age counts as stale.
    if (!(now - file_mtime(p) < T2_FRESH_S)) return nullptr;
    const auto doc = common::read_json_file(p, common::JSON_FILE_CAP);
    if (!json_truthy(doc)) return nullptr;
    const common::JsonValue* s = common::member(doc, "signals");
    if (!s || !json_truthy(*s)) return nullptr;
    // A missing or zero epoch leaves 0 here, and the age then equals the whole wall-clock time,
    // far beyond the limit.
    double e = 0.0;
    if (const common::JsonValue* ev = common::member(*s, "epoch"); ev && json_truthy(*ev)) {
        if (!ev->IsNumber()) throw common::JsonError("epoch is not a number");
        e = ev->GetDouble();
    }
    if (!(now - e < T2_FRESH_S)) return nullptr;
    // s points into doc, which is destroyed on return, so the signals are copied into a document
    // with its own allocator.
    auto out = std::make_shared<common::JsonDocument>();
    common::copy_json(*out, *s, out->GetAllocator());
    return out;
}

}  // namespace

std::shared_ptr<const FlowDeskSignals> sample_t2(const std::filesystem::path& dir, double now, double mono,
                                                 const std::shared_ptr<const FlowDeskSignals>& prev,
                                                 std::optional<double>& stats_t) {
    auto r = std::make_shared<FlowDeskSignals>();
    if (prev && stats_truthy(prev->stats)) r->stats = prev->stats;
    try {
        r->sig = fresh_signals(dir / T2_STATUS_FILE, now);
    } catch (...) {
        r->sig = nullptr;
    }
    // While there are no usable stats the last test holds, so the reload is tried on each call and
    // not once a period.
    if (!stats_t || mono - *stats_t > T2_STATS_PERIOD_S || !stats_truthy(r->stats)) {
        stats_t = mono;
        try {
            // If the read throws, the assignment does not happen and the carried stats stay in the
            // sample.
            r->stats = std::make_shared<const common::JsonDocument>(
                common::read_json_file(dir / T2_STATS_FILE, common::JSON_FILE_CAP));
        } catch (...) {
        }
    }
    return r;
}

}  // namespace gex_glowmap
