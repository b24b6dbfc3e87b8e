#pragma once
// Alert tones: a sequence of (frequency, duration) pairs played on a short thread of its own, so
// the caller never waits for a sound. On Windows the tones go to the system's Beep call; other
// platforms have no tone call and stay silent. Tests install a sink of their own.
#include <memory>
#include <vector>

namespace alert_tone {

struct Tone {
    int hz = 0;
    int ms = 0;
    bool operator==(const Tone&) const = default;
};
using Sequence = std::vector<Tone>;

// Where a sequence is played; play() runs on the sequence's own thread and may block for the
// sequence's length. A throw ends that sequence only.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void play(const Sequence& tones) = 0;
};

// The platform's own sink: Beep on Windows, none elsewhere.
std::shared_ptr<Sink> platform_sink();

// Installs the sink later plays use (an empty pointer: silence); the previous one is returned.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// Starts one detached thread that hands the tones to the current sink and returns at once.
// False (and no thread) when there is no sink, the sequence is empty or the thread cannot start.
// Never throws.
bool play(Sequence tones) noexcept;

}  // namespace alert_tone
