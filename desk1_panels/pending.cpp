// Entry points still to be written.
#include "desk1/window/glowmap.h"
#include "desk1_panels/tarsel_panels.h"

namespace tarsel_panels {

bool guide_visible(Glowmap&) { return false; }
void toggle_guide(Glowmap&, std::optional<bool>) {}

}  // namespace tarsel_panels
