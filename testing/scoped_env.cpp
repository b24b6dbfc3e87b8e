#include "testing/scoped_env.h"

#include <cstdlib>
#include <utility>

#include "platform/process_env/process_env.h"

namespace testing_support {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) process_env::set(name, *value);
    else process_env::unset(name);
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    put(name_, value);
}

ScopedEnv::~ScopedEnv() {
    try {
        put(name_, old_);
    } catch (...) {
        // A destructor must not throw; the variable keeps the test's value.
    }
}

void pin_local_zone(const std::string& tz) {
    process_env::set("TZ", tz);
    process_env::reload_local_zone();
}

LocalZone::LocalZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    pin_local_zone(tz);
}

LocalZone::~LocalZone() {
    try {
        put("TZ", old_);
        process_env::reload_local_zone();
    } catch (...) {
        // A destructor must not throw; the zone stays pinned.
    }
}

}  // namespace testing_support
