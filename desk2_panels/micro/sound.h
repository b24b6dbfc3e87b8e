#pragma once
// The alert tones of desk 2's panels: one short sequence per alert kind, played on a thread of
// its own, and only when TL2_SOUND switches the sound on.
#include <string_view>

#include "common/env.h"
#include "platform/alert_tone/alert_tone.h"

namespace tarsel2_panels {

// TL2_SOUND, default "0": exactly "1" (no trimming, case or number reading) turns the tones on.
bool sound_on(const common::Env& env);
// The process's switch, read from its environment once, at first use.
bool SOUND_ON();

// "vpin": two 620 Hz tones of 140 ms; "burst": 1250 Hz for 90 ms then 1550 Hz for 120 ms; any
// other kind (the empty one too): 800 Hz for 100 ms.
alert_tone::Sequence tones_of(std::string_view kind);

// Starts the kind's tones and returns at once; nothing at all while the sound is off. Never throws.
void _beep(std::string_view kind, bool sound);
inline void _beep(std::string_view kind) { _beep(kind, SOUND_ON()); }

}  // namespace tarsel2_panels
