#pragma once
// The display tables of desk 2's barrier board and trust ledger. None has a default entry: a
// reader meeting a key outside a table supplies its own fallback.
#include <array>
#include <string_view>

#include "desk2_panels/look/palette.h"

namespace tarsel2_panels {

struct NamedKey {
    const char* key;
    const char* name;
};

// Barrier level key -> display name.
inline constexpr std::array<NamedKey, 4> LEVEL_NAME = {{
    {"call_wall", "CALL WALL"},
    {"put_wall", "PUT WALL"},
    {"flip", "FLIP"},
    {"hvl", "HVL"},
}};

// The engine's state word -> what the board shows, and in which colour. A level that is only
// armed shows no word at all.
struct BarState {
    const char* word;
    const char* text;
    const char* color;
};
inline constexpr std::array<BarState, 5> BAR_STATE = {{
    {"TOUCHED", "TESTING NOW", AMB},
    {"REJECT", "HELD ✓", GRN},
    {"BREAK", "BROKE ✕", RED},
    {"ARMED", "", GRY},
    {"TIMEOUT", "no verdict", GRY},
}};

// Trust-ledger cell key -> the plain-English name of the signal it grades.
inline constexpr std::array<NamedKey, 7> TRUST_NAME = {{
    {"ofi", "book pressure → 15min move"},
    {"burst", "tape burst → 15min move"},
    {"vpin", "toxicity → range pop 30min"},
    {"resil_fast", "fast refill → bounce"},
    {"resil_slow", "slow refill → continue"},
    {"eod", "3pm close call"},
    {"barrier", "wall-odds accuracy"},
}};

// Lookups: nullptr for a key outside the table.
constexpr const char* level_name(std::string_view key) {
    for (const NamedKey& r : LEVEL_NAME)
        if (key == r.key) return r.name;
    return nullptr;
}
constexpr const BarState* bar_state(std::string_view word) {
    for (const BarState& r : BAR_STATE)
        if (word == r.word) return &r;
    return nullptr;
}
constexpr const char* trust_name(std::string_view key) {
    for (const NamedKey& r : TRUST_NAME)
        if (key == r.key) return r.name;
    return nullptr;
}

}  // namespace tarsel2_panels
