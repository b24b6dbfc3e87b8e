#pragma once
// The alerts dock: the alert primitives, the forensics rules an analytics pass runs, the A+
// reversion check, the vanna-crush check and the self-test.
#include <optional>
#include <string>

#include "desk1_panels/shared/panels.h"
#include "platform/alert_tone/alert_tone.h"

namespace tarsel_panels {

// The tones of an alert kind; a kind without its own plays one 800 Hz tone of 100 ms.
alert_tone::Sequence tone_of(const std::string& kind);
// The alert primitives. _beep plays the kind's tones on a thread of their own unless the sound is
// off; _alert_ui puts "HH:MM:SS  ⚠ msg" in bold yellow on top of the tape list; both swallow
// every error, as _log does. _cool answers whether key may fire at now (stamping it when so;
// exactly secs after the last firing fires). _flag marks the newest bar at price y (nothing
// without y or bars) and shows the 60 newest flags; it throws without a flag layer.
void _beep(const Frame& frame, const std::string& kind);
void _alert_ui(const DockContext& cx, const std::string& msg);
bool _cool(AlertState& alerts, const std::string& key, double secs, double now);
void _flag(const DockContext& cx, AlertState* alerts, const std::string& kind, std::optional<double> y);
// The A+ reversion check of one analytics pass: banner expiry, then the four factors, then the
// banner, the signal for the simulator, the flag, the tone and the alert.
void _aplus_check(const DockContext& cx, double px, const LiveAnalytics& lv, const GammaLevels& L, AlertState& alerts,
                  const StripState& strip, SimGlueState& sim, double now);
void _vanna_crush_check(const DockContext& cx, AlertState& alerts, const GammaLevels& L, double now);
// The pre-open self-test, run by the 30 s timer: once after start-up and once a day in the five
// minutes before the open, one events-log line counting the live inputs and naming the cold ones.
void _self_test(const DockContext& cx, AlertState& alerts);

// One analytics pass's forensics rules in order: sweep, absorption, icebergs, CVD divergence (a
// failure ignored), expected-move edge, level touches, economic calendar (a failure ignored).
void forensics_alerts(const DockContext& cx, AlertState& alerts, const StripState& strip, double px,
                      const GammaLevels& L, const LiveAnalytics& lv, double now);

}  // namespace tarsel_panels
