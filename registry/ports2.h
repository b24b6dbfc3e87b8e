#pragma once
// GEX_PORTS2, the NQ desk's secondary option ports: read by the bridge client, served by the
// bridge's stand-in; its text is split here only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"

namespace tarsel_instruments {

inline constexpr const char* DEFAULT_PORTS2 = "8780,8771,8772";

struct PortPiece {
    std::string text;                  // as written between the commas
    std::optional<std::int64_t> port;  // none: not a whole number
};

// The comma-separated pieces of list in order, empty ones skipped. A piece is a base-10 whole
// number with an optional sign and blanks around it; a number too long for 64 bits reads as the
// largest one (it names no reachable port). Range checks are the caller's.
std::vector<PortPiece> port_pieces(std::string_view list);

// GEX_PORTS2's text, DEFAULT_PORTS2 when unset.
std::string ports2_text(const common::Env& env);

}  // namespace tarsel_instruments
