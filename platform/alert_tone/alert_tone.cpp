#include "platform/alert_tone/alert_tone.h"

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "common/module_slot.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace alert_tone {

namespace {

#ifdef _WIN32
class BeepSink final : public Sink {
public:
    void play(const Sequence& tones) override {
        for (const Tone& t : tones) {
            // Beep returns when the tone has ended; a refused tone ends the sequence.
            if (!Beep(static_cast<DWORD>(t.hz), static_cast<DWORD>(t.ms))) return;
        }
    }
};
#endif

common::LockedValue<std::shared_ptr<Sink>>& sink_slot() {
    static common::LockedValue<std::shared_ptr<Sink>> s(platform_sink());
    return s;
}

}  // namespace

std::shared_ptr<Sink> platform_sink() {
#ifdef _WIN32
    return std::make_shared<BeepSink>();
#else
    return nullptr;
#endif
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
    return sink_slot().exchange(std::move(sink));
}

bool play(Sequence tones) noexcept {
    try {
        if (tones.empty()) return false;
        std::shared_ptr<Sink> sink = sink_slot().get();
        if (!sink) return false;
        // The thread owns its sink reference and its tones; nothing else is shared.
        std::thread([sink = std::move(sink), tones = std::move(tones)]() noexcept {
            try {
                sink->play(tones);
            } catch (...) {
            }
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace alert_tone
