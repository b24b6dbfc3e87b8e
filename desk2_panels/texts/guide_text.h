#pragma once
// The guide page of desk 2: one rich-text page (the subset a Qt label renders) that explains
// the whole desk in plain English, shown by the guide overlay.
#include <string>

#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

// The page for a market whose touch rules are pts (the CHART 3 section quotes them). It opens
// with a line feed and ends with its outer block's closing tag and a line feed.
std::string guide_html(const tarsel_instruments::PointThresholds& pts);

// The process's page, built at first use from the registry's market.
const std::string& GUIDE_HTML();

}  // namespace tarsel2_panels
