#pragma once
// The label and dot builders every panel uses, and the section heading and readout row the docks
// are made of.
#include <QString>

#include <string>

#include "deskkit/colors.h"

class QLabel;
class QVBoxLayout;

namespace deskkit {

// The age a strip reads where a reading carries none: older than every freshness limit it is held to.
inline constexpr double NO_AGE = 99.0;

// A rich-text, word-wrapped label with a one-minute tooltip:
// "color:<color>;font-family:Consolas;font-size:<size>px;" (+ "font-weight:bold;").
QLabel* _lbl(int size = 12, const std::string& color = colors::TEXT_FG, bool bold = false);
// The traffic-light dot that opens every readout row.
std::string _dot(const std::string& color);

// A section heading added to v: a _lbl(size, color, bold) holding title, css appended to its style
// sheet, with tip as its tooltip.
QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip, int size, const std::string& color,
             bool bold = false, const std::string& css = {});
// An empty readout row (a _lbl(size)) added to v; a tooltip only when tip is not empty.
QLabel* _row(QVBoxLayout& v, const QString& tip = {}, int size = 13);

}  // namespace deskkit
