/*
 * Keeps one process-wide loader and the exporter it produced, both guarded by the slot's mutex.
 */
#include "platform/tarsel_web_export/tarsel_web_export.h"

#include <mutex>
#include <utility>

namespace tarsel_web_export {

namespace {

struct Slot {
    std::mutex mu;
    Loader loader;
    std::shared_ptr<Exporter> loaded;
};

Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

void set_loader(Loader loader) {
    Slot& s = slot();
    std::lock_guard<std::mutex> g(s.mu);
    s.loader = std::move(loader);
    s.loaded.reset();
}

std::shared_ptr<Exporter> load() {
    Slot& s = slot();
    Loader loader;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.loaded) return s.loaded;
        // The loader is copied and run without the lock, since one that called back into this
        // module would otherwise deadlock.
        loader = s.loader;
    }
    if (!loader) return nullptr;
    std::shared_ptr<Exporter> e;
    try {
        e = loader();
    } catch (...) {
        return nullptr;
    }
    if (!e) return nullptr;
    std::lock_guard<std::mutex> g(s.mu);
    // When two threads load at once, the first result stored wins and both get it.
    if (!s.loaded) s.loaded = std::move(e);
    return s.loaded;
}

}  // namespace tarsel_web_export
