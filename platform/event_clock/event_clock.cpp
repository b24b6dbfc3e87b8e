#include "platform/event_clock/event_clock.h"

#include <mutex>

namespace event_clock {

namespace {

std::mutex& loader_lock() {
    static std::mutex m;
    return m;
}

Loader& loader_slot() {
    static Loader slot;
    return slot;
}

}  // namespace

void set_loader(Loader loader) {
    std::lock_guard<std::mutex> g(loader_lock());
    loader_slot() = std::move(loader);
}

std::shared_ptr<const Calendar> load() {
    Loader loader;
    {
        std::lock_guard<std::mutex> g(loader_lock());
        loader = loader_slot();
    }
    if (!loader) return nullptr;
    try {
        return loader();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace event_clock
