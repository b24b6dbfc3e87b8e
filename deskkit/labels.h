#pragma once
// The label and dot builders every panel uses.
#include <string>

class QLabel;

namespace deskkit {

// A rich-text, word-wrapped label with a one-minute tooltip:
// "color:<color>;font-family:Consolas;font-size:<size>px;" (+ "font-weight:bold;").
QLabel* _lbl(int size = 12, const std::string& color = "#e8e8f4", bool bold = false);
// The traffic-light dot that opens every readout row.
std::string _dot(const std::string& color);

}  // namespace deskkit
