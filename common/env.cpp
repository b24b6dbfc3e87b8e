#include "common/env.h"

#include <cstdlib>

namespace common {

std::string Env::get_or(std::string_view name, std::string_view fallback) const {
    auto v = get(name);
    return v ? *v : std::string(fallback);
}

std::optional<std::string> SystemEnv::get(std::string_view name) const {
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

}  // namespace common
