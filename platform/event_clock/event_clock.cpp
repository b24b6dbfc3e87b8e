/*
 * load() copies the process-wide loader and calls it anew each time, answering nullptr when it is
 * empty or throws.
 */
#include "platform/event_clock/event_clock.h"

#include "common/module_slot.h"

namespace event_clock {

namespace {

common::LockedValue<Loader>& loader_slot() {
    static common::LockedValue<Loader> slot;
    return slot;
}

}  // namespace

void set_loader(Loader loader) { loader_slot().set(std::move(loader)); }

std::shared_ptr<const Calendar> load() {
    // A local copy, so set_loader() cannot replace the function while it runs.
    const Loader loader = loader_slot().get();
    if (!loader) return nullptr;
    try {
        return loader();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace event_clock
