#pragma once
// What a desk's window knows of its panel suite. Each desk declares its own suite interface on
// top of PanelSuite (its install and its window events); the suite's library registers a factory
// at start, and the window makes the suite once. Neither side includes the other's folder.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/module_slot.h"

namespace deskkit {

// The calls every desk's window makes of its suite, whatever the desk.
template <class Window>
class PanelSuite {
public:
    virtual ~PanelSuite() = default;
    virtual bool guide_visible(Window& win) = 0;
    // force: absent toggles, true shows, false hides.
    virtual void toggle_guide(Window& win, std::optional<bool> force) = 0;
    // Focus mode: each panel hides or shows its own lines.
    virtual void set_focus(Window& /*win*/, bool /*on*/) {}
};

// One registration slot per suite interface (linked in, never loaded by name from a path).
template <class Suite>
class SuiteRegistry {
public:
    using Factory = std::function<std::unique_ptr<Suite>()>;
    static void set(Factory factory) { slot().set(std::move(factory)); }
    // The registered factory, or an empty function.
    static Factory get() { return slot().get(); }
    // A new suite; throws when none is registered.
    static std::unique_ptr<Suite> make() {
        const Factory f = slot().get();
        if (!f) throw std::runtime_error("no panel suite registered");
        return f();
    }

private:
    static common::LockedValue<Factory>& slot() {
        static common::LockedValue<Factory> f;
        return f;
    }
};

}  // namespace deskkit
