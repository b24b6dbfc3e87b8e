#pragma once
// The desk's type faces, chosen by family name so every machine draws the same widths.

namespace gex_glowmap {

// Maps the style sheets' "Consolas" to DejaVu Sans Mono and makes DejaVu Sans the default
// face, where those families are installed (fonts-dejavu-core) and Consolas is not; never
// the fixed-pitch face that the font configuration happens to prefer. Once per process,
// after the application object exists.
void pin_fonts();

}  // namespace gex_glowmap
