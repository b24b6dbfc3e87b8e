#pragma once
// Stand-in for the outside web exporter. A desk hands it a read-only JSON snapshot of its state
// at most once a second; load() answers the installed exporter or nullptr, and a desk without
// one skips the call. No exporter ships on this machine; a program or a test installs one.
#include <functional>
#include <memory>

#include "common/json.h"

namespace tarsel_web_export {

class Exporter {
public:
    virtual ~Exporter() = default;
    // Desk 1's snapshot: {"t": epoch seconds, "px": price, "lv": the live record's plain keys}.
    // The exporter may throw; the desk ignores it.
    virtual void desk1(const common::JsonValue& snapshot) = 0;
    // Desk 2's snapshot: {"t": epoch seconds, "strip": the header strip's record}. An exporter
    // without a desk-2 page keeps this default.
    virtual void desk2(const common::JsonValue& /*snapshot*/) {}
};

using Loader = std::function<std::shared_ptr<Exporter>()>;

// Installs (or with an empty loader removes) the loader; the next load() calls it again.
void set_loader(Loader loader);

// The exporter: the first one a loader gave is kept; until then each call asks the loader
// again. nullptr when none is installed or the loader fails; never throws.
std::shared_ptr<Exporter> load();

}  // namespace tarsel_web_export
