#pragma once
// Desk 1's panel suite as the program sees it: one call that makes it the window's panels.

namespace tarsel_panels {

// Makes this suite the window's panel suite (on the process-wide frame). Call before the window
// is built.
void register_suite();

}  // namespace tarsel_panels
