#pragma once
// Environment lookup behind an interface, so settings are built from a map in tests
// and nothing in the logic reads getenv.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace common {

class Env {
public:
    virtual ~Env() = default;
    // The variable's value, or nullopt when it is not set (an empty value is set).
    virtual std::optional<std::string> get(std::string_view name) const = 0;

    std::string get_or(std::string_view name, std::string_view fallback) const;
};

// The process environment.
class SystemEnv final : public Env {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

// A fixed set of variables, for tests and for programs that preset settings.
class MapEnv final : public Env {
public:
    MapEnv() = default;
    MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}
    std::optional<std::string> get(std::string_view name) const override;
    MapEnv& set(std::string name, std::string value);
    MapEnv& unset(const std::string& name);

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

// The process-wide system environment.
const Env& system_env();

// The seconds in variable name (a finite number from 0 up to about 24 days, the reach of a timer
// of whole milliseconds; blanks around it allowed); empty when it is unset or blank. Throws
// std::invalid_argument naming the variable for any other text.
std::optional<double> env_seconds(const Env& env, std::string_view name);

}  // namespace common
