/*
 * Maps an alert kind to its tones and plays them if the switch is on, swallowing any exception so
 * that a failing sound cannot interrupt the meters update that asked for it.
 */
#include "desk2_panels/micro/sound.h"

namespace tarsel2_panels {

bool sound_on(const common::Env& env) { return env.get_or("TL2_SOUND", "0") == "1"; }

bool SOUND_ON() {
    static const bool on = sound_on(common::system_env());
    return on;
}

alert_tone::Sequence tones_of(std::string_view kind) {
    if (kind == "vpin") return {{620, 140}, {620, 140}};
    if (kind == "burst") return {{1250, 90}, {1550, 120}};
    return {{800, 100}};
}

void _beep(std::string_view kind, bool sound) {
    if (!sound) return;
    try {
        alert_tone::play(tones_of(kind));
    } catch (...) {
    }
}

}  // namespace tarsel2_panels
