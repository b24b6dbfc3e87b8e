/*
 * Wraps the C library's environment and time zone calls for Windows and POSIX; after changing TZ
 * with set or unset, reload_local_zone has to follow.
 */
#include "platform/process_env/process_env.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace process_env {

void set(const std::string& name, const std::string& value) {
#ifdef _WIN32
    const bool ok = _putenv_s(name.c_str(), value.c_str()) == 0;
#else
    // The last argument makes setenv replace an existing value, as _putenv_s does.
    const bool ok = ::setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
    if (!ok) throw std::runtime_error("cannot set the environment variable " + name);
}

void unset(const std::string& name) {
#ifdef _WIN32
    // An empty value removes the variable.
    (void)_putenv_s(name.c_str(), "");
#else
    (void)::unsetenv(name.c_str());
#endif
}

void reload_local_zone() {
#ifdef _WIN32
    _tzset();
#else
    ::tzset();
#endif
}

}  // namespace process_env
