#pragma once
// Setting the process environment in tests, the same way on every platform.
#include <optional>
#include <string>

namespace testing_support {

// Sets a variable (or, with nullopt, removes it) for the life of the object, then puts back
// what was there before.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Pins the machine-local zone (TZ) for the rest of the process.
void pin_local_zone(const std::string& tz);

// Pins the machine-local zone for the life of the object.
class LocalZone {
public:
    explicit LocalZone(const std::string& tz);
    ~LocalZone();
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace testing_support
