#pragma once
// A name that one process at a time may hold, for as long as it runs: a desk's guard against a
// second copy of itself writing every ledger row twice. On Windows it is a named kernel mutex
// (CreateMutexW); elsewhere an exclusive flock on "<name>.lock" in a directory the caller names,
// which the system drops when the process ends, however it ends.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace named_mutex {

enum class Acquire {
    Acquired,       // this process now holds the name
    AlreadyExists,  // another holder has it (this process included)
    Failed,         // the facility could not tell
};

// Claims `name` ("Local\TARSEL2_FLOWDESK_ES") for the rest of the process; nothing is ever
// released. Off Windows the lock file is the name without its "Local\" or "Global\" prefix plus
// ".lock" in lock_dir (which must exist); a name holding other than [A-Za-z0-9_-] after the
// prefix is Failed. Never throws.
Acquire acquire(std::string_view name, const std::filesystem::path& lock_dir);

// How a guard asks, so tests hand in a fake (testing/fake_named_mutex.h).
using Acquirer = std::function<Acquire(std::string_view name)>;
// acquire() with lock_dir bound.
Acquirer system_acquirer(std::filesystem::path lock_dir);

// The lock file of a name off Windows: "Local\X" -> "X.lock"; empty for a name it refuses.
std::string lock_file_name(std::string_view name);

}  // namespace named_mutex
