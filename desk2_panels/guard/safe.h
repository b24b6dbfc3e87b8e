#pragma once
// The slot guard of desk 2's panels. Every updater renders data from outside (worker payloads,
// the trust file); an exception out of a Qt slot would end the desk, so one bad frame costs one
// skipped update instead. Nothing is printed, counted or rolled back.
#include "deskkit/slot_guard.h"

namespace tarsel2_panels {

// The kit's guard: fn's result as a filled optional, an empty one for any exception.
using deskkit::_safe;

}  // namespace tarsel2_panels
