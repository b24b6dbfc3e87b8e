#pragma once
// Hostile-input checks of the bridge client: feeding raw bytes through the line path and
// reading every accessor back, as the fuzz target and the corpus replay do.
#include <memory>
#include <string>
#include <string_view>

#include "feed/bridge_feed.h"

namespace bridge_feed::check {

// A client without threads whose probe log goes to probe_dir (the clock is the caller's).
std::unique_ptr<Client> threadless_client(const common::Clock* clock, const std::filesystem::path& probe_dir);

// Cuts data into lines as the readers do and applies each one: lines of an input that starts
// with the byte '2' go to the secondary port 8780, all others to the primary stream.
void feed_lines(Client& client, std::string_view data);

// Calls every reader; the name of the first whose output holds a non-finite number, or "".
std::string first_nonfinite_reader(Client& client);

}  // namespace bridge_feed::check
