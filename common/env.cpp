/*
 * Looks up variables through one interface, from the process or from a map, and parses durations
 * on top of it. A variable that is set but empty counts as present, so get_or() returns the empty
 * text and not the fallback; env_seconds() treats it as unset.
 */
#include "common/env.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "common/format.h"

namespace common {

std::string Env::get_or(std::string_view name, std::string_view fallback) const {
    auto v = get(name);
    return v ? *v : std::string(fallback);
}

std::optional<std::string> SystemEnv::get(std::string_view name) const {
    // getenv needs a terminated string, which a string_view does not promise.
    const std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

MapEnv& MapEnv::set(std::string name, std::string value) {
    vars_.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

MapEnv& MapEnv::unset(const std::string& name) {
    vars_.erase(name);
    return *this;
}

const Env& system_env() {
    static const SystemEnv env;
    return env;
}

std::optional<double> env_seconds(const Env& env, std::string_view name) {
    // A timer of whole milliseconds in an int reaches about 24 days.
    constexpr double max_seconds = 2'000'000.0;
    const auto raw = env.get(name);
    if (!raw) return std::nullopt;
    const std::string text(trim(*raw));
    if (text.empty()) return std::nullopt;
    double v = 0.0;
    // from_chars reads the same in every locale, where a desk's toolkit may set another.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // The whole text must be consumed: "1e3" gives 1000, while "5s" stops at the "s" and throws.
    // from_chars also accepts "inf" and "nan", hence the isfinite test.
    if (ec != std::errc{} || ptr != text.data() + text.size() || !std::isfinite(v) || v < 0.0 || v > max_seconds)
        throw std::invalid_argument(std::string(name) + " is not a number of seconds: '" + *raw + "'");
    return v;
}

}  // namespace common
