#pragma once
// The slot behind an optional outside module: a loader installed by whoever provides the module,
// called once at the first load, its result kept. Linked in and chosen by the loader, never
// loaded by name from a search path. Header-only.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace module_slot {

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

}  // namespace module_slot
