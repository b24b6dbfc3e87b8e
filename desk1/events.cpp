/*
 * Writes event lines and reads the news-risk state from a JSON file. For each job, a short form
 * takes its path from the process settings and passes it to the form with an explicit path. The
 * short forms swallow exceptions, including those from fetching the settings, so callers can use
 * them without a try of their own.
 */
#include "desk1/events.h"

#include <cmath>

#include "common/events_log.h"
#include "common/json_cache.h"
#include "desk1/module.h"

namespace gex_glowmap {

void _ev(const std::filesystem::path& log, std::string_view msg, const common::Clock& clock) {
    common::append_event(log, msg, clock);
}

void _ev(std::string_view msg) {
    try {
        _ev(process_module().settings.TARSEL_EVENTS_LOG, msg);
    } catch (...) {
        // The log is for people; losing a line never stops the caller.
    }
}

namespace {

// A number, or a text holding one; nullopt for anything else (null included).
std::optional<double> number_or_text(const common::JsonValue& v) {
    if (v.IsNumber()) return v.GetDouble();
    if (v.IsString()) {
        // A text that does not parse ends up as nullopt, the same as a value of the wrong type.
        try {
            return parse_number(std::string(v.GetString(), v.GetStringLength()), "news_risk");
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<NewsRisk> news_risk(const std::filesystem::path& file, double now) {
    try {
        auto doc = std::make_shared<common::JsonDocument>(common::read_json_file(file, common::JSON_FILE_CAP));
        if (!doc->IsObject()) return std::nullopt;
        double ts = 0.0;
        double ttl_min = 90.0;
        // A missing key keeps its default, but a key that is present and unreadable rejects the
        // whole record. Without ts the stamp is 0, which under a present-day clock is long stale
        // at the default lifetime.
        if (const auto* v = common::member(*doc, "ts")) {
            const auto n = number_or_text(*v);
            if (!n) return std::nullopt;
            ts = *n;
        }
        if (const auto* v = common::member(*doc, "ttl_min")) {
            const auto n = number_or_text(*v);
            if (!n) return std::nullopt;
            ttl_min = *n;
        }
        // A NaN stamp or lifetime would pass every freshness test; treat it as stale.
        if (std::isnan(ts) || std::isnan(ttl_min)) return std::nullopt;
        // The lifetime is in minutes, the stamps in seconds: 90 minutes allow an age of 5400
        // seconds, that value included.
        if (now - ts > 60.0 * ttl_min) return std::nullopt;
        const auto* st = common::member(*doc, "state");
        if (st == nullptr || !st->IsString()) return std::nullopt;
        const std::string state(st->GetString(), st->GetStringLength());
        if (state != "elevated" && state != "blackout") return std::nullopt;
        // The state is a copy of its own, while the document moves into the record without being
        // parsed or copied again.
        return NewsRisk{state, std::move(doc)};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<NewsRisk> news_risk() {
    try {
        return news_risk(process_module().settings.NEWSRISK_FILE, common::system_clock().now());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace gex_glowmap
