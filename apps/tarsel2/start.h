#pragma once
// Desk 2's start before any window: the smoke option read from the command line, the settings
// built on it, and the guard that keeps one ordinary desk 2 per market.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/env.h"
#include "desk2/flow/settings.h"
#include "platform/named_mutex/named_mutex.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2 {

// The seconds after the first "--smoke" (a base-10 integer, sign and blanks around it allowed);
// 8 when nothing readable follows it or the number does not fit an int; empty without the
// option. "--smoke=5" is not the option. args: the arguments after the program name.
std::optional<int> smoke_seconds(const std::vector<std::string>& args);

// A smoke run's defaults, QT_QPA_PLATFORM=offscreen and then QW_MOCK=1, each placed only where
// the variable is unset (an empty value stays). Before anything reads them.
void smoke_env_defaults();

// The settings of a start with these arguments. Throws bridge_feed::PortListError naming
// GEX_PORTS2 when the feed would refuse its port list.
Settings start_settings(const std::vector<std::string>& args, const common::Env& env,
                        const tarsel_instruments::Registry& registry);

// "Local\TARSEL2_FLOWDESK" for NQ, with "_" and the code appended for every other market.
std::string instance_name(const tarsel_instruments::Registry& registry);

inline constexpr const char* ALREADY_RUNNING = "FLOW DESK already running — exiting (use the existing window).";

// True when this process may go on: it holds the market's name now, or the guard could not tell
// (a failure or a throw opens). False, after printing ALREADY_RUNNING to out, when another desk
// of the market holds it.
bool _single_instance(const named_mutex::Acquirer& acquire, const tarsel_instruments::Registry& registry,
                      std::ostream& out);

// Why the file at path cannot be desk 2's ledger, as one line naming it ("" when it can, when it
// is missing, or when another program holds it now: the desk starts and its writer creates or
// waits for the file). Runs the open's schema step and undoes it, changing nothing; a damaged
// file is the writer's to find and tell, off the GUI thread.
std::string ledger_refusal(const std::filesystem::path& path);

}  // namespace tarsel2
