#pragma once
// Setting variables of the process environment, for the programs that preset a variable in main
// before anything reads it, and for tests. No other thread may read the environment meanwhile.
#include <string>

namespace process_env {

// Sets (replacing) a variable. Throws std::runtime_error when the system refuses.
void set(const std::string& name, const std::string& value);
// Removes a variable; nothing happens when it is not set.
void unset(const std::string& name);
// Makes the C library's local-time functions read TZ again after it changed.
void reload_local_zone();

}  // namespace process_env
