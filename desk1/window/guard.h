#pragma once
// One outer guard per slot and timer callback: a failure ends that call at the failing step, the
// desk keeps running, and each slot reports on stderr at most once a minute.
#include <exception>
#include <string_view>

#include "deskkit/slot_guard.h"

namespace gex_glowmap {

void report_slot_failure(std::string_view slot, const char* what);

template <class F>
void guarded(std::string_view slot, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        report_slot_failure(slot, e.what());
    } catch (...) {
        report_slot_failure(slot, "unknown error");
    }
}

// A step whose failure is caught and ignored, as the steps that guard themselves say.
using deskkit::quietly;

}  // namespace gex_glowmap
