#pragma once
// The hover explainers of desk 2: 22 texts keyed by the widget they explain, in the order the
// window shows them. Plain text, lines joined by single line feeds, none at the end.
#include <string>
#include <string_view>

#include "deskkit/tip_table.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

using TipEntries = deskkit::TipTable;

// The texts for a market whose touch rules are pts (the price tooltip quotes them).
TipEntries tip_entries(const tarsel_instruments::PointThresholds& pts);

// The process's table, built at first use from the registry's market.
const TipEntries& TIP();
// The text of key in TIP(); throws std::out_of_range naming a key that has none.
const std::string& tip(std::string_view key);

// The close-flow study, cited alike wherever the desk cites it.
inline constexpr const char* CLOSE_FLOW_STUDY =
    "Baltussen, Da, Lammers & Martens, Journal of Financial Economics, 2021";

}  // namespace tarsel2_panels
