#pragma once
// The desks' type faces, chosen by family name so every machine draws the same widths.

// The one family name every style sheet and monospaced font of both desks asks for; a literal, so
// style-sheet literals take it in place.
#define DESKKIT_MONO "Consolas"

namespace deskkit {

// Maps the style sheets' "Consolas" to DejaVu Sans Mono where that family is installed
// (fonts-dejavu-core) and Consolas is not; never the fixed-pitch face that the font
// configuration happens to prefer. Once per process, after the application object exists.
void pin_console_font();

// pin_console_font, and DejaVu Sans as the default face where it is installed.
void pin_fonts();

}  // namespace deskkit
