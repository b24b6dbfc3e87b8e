#pragma once
// Desk 2's panel suite as the program sees it: one call that makes it the window's panels.

namespace tarsel2_panels {

// Makes this suite the one desk 2's window builds; before the window.
void register_suite();

}  // namespace tarsel2_panels
