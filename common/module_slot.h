#pragma once
// The slot behind an optional outside module: a loader installed by whoever provides the module,
// called once at the first load, its result kept. Linked in and chosen by the loader, never
// loaded by name from a search path. Header-only.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/env.h"

namespace common {

// A value one thread replaces while others copy it out (a loader, a sink, a factory).
template <class V>
class LockedValue {
public:
    LockedValue() = default;
    explicit LockedValue(V v) : v_(std::move(v)) {}
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;

    V get() const {
        std::lock_guard<std::mutex> g(mu_);
        return v_;
    }
    // Stores v and hands back the value it replaces.
    V exchange(V v) {
        std::lock_guard<std::mutex> g(mu_);
        std::swap(v_, v);
        return v;
    }
    void set(V v) { (void)exchange(std::move(v)); }

private:
    mutable std::mutex mu_;
    V v_{};
};

template <class T, class Error>
class Slot {
public:
    using Loader = std::function<std::shared_ptr<T>()>;

    // name prefixes every error ("broker_feed"); missing is the text while no loader is installed.
    Slot(std::string name, std::string missing) : name_(std::move(name)), missing_(std::move(missing)) {}

    // Installs (or with an empty loader removes) the loader; the next load() calls it again.
    void set(Loader loader) {
        std::lock_guard<std::mutex> g(mu_);
        loader_ = std::move(loader);
        loaded_.reset();
    }

    // With the variable `var` set to a path, installs a loader that calls make(path) and
    // answers true; unset or empty, installs nothing and answers false.
    template <class Make>
    bool install_from_env(const Env& env, const std::string& var, Make make) {
        const auto f = env.get(var);
        if (!f || f->empty()) return false;
        std::filesystem::path p(*f);
        set([p, make] { return make(p); });
        return true;
    }

    // The loaded module; throws Error "<name>: <reason>" when none is installed or it fails.
    std::shared_ptr<T> load() {
        std::lock_guard<std::mutex> g(mu_);
        if (loaded_) return loaded_;
        if (!loader_) throw Error(name_ + ": " + missing_);
        std::shared_ptr<T> m;
        try {
            m = loader_();
        } catch (const std::exception& e) {
            throw Error(name_ + ": " + e.what());
        }
        if (!m) throw Error(name_ + ": the loader gave nothing");
        loaded_ = m;
        return m;
    }

private:
    std::string name_;
    std::string missing_;
    std::mutex mu_;
    Loader loader_;
    std::shared_ptr<T> loaded_;
};

}  // namespace common
