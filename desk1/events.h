#pragma once
// Desk 1's events log writer and the news-risk reader.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"

namespace gex_glowmap {

// Appends "%Y-%m-%dT%H:%M:%S message" (machine-local time) to the desk's events log. Lines from
// several threads never interleave; a line break inside the message is escaped so it cannot
// start a line of its own. Never throws; a line that cannot be written is dropped.
void _ev(std::string_view msg);
void _ev(const std::filesystem::path& log, std::string_view msg,
         const common::Clock& clock = common::system_clock());

// A raised and fresh news-risk state. `state` is "elevated" or "blackout"; `record` is the whole
// file as read, every key kept. Texts from the record are outside input: escape them before
// they go into rich text.
struct NewsRisk {
    std::string state;
    std::shared_ptr<const common::JsonDocument> record;
};

// Reads the news-risk file on every call: the record while now - ts <= 60 * ttl_min (ts
// default 0, ttl_min default 90, numbers or texts holding numbers) and its state is raised;
// nullopt otherwise and on any failure. Never throws.
std::optional<NewsRisk> news_risk();
std::optional<NewsRisk> news_risk(const std::filesystem::path& file, double now);

}  // namespace gex_glowmap
