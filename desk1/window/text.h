#pragma once
// Text helpers of the window: UTF-8 to Qt, and prices as the chart labels write them.
#include <QString>

#include <string>

#include "common/format.h"

namespace gex_glowmap {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// No decimals, commas between groups of three digits, halves to even.
inline QString qs_fixed(double v) { return qs(common::format_fixed(v, {0, false, true})); }

}  // namespace gex_glowmap
