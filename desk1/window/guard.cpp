/*
 * Prints a slot's failure to stderr unless that slot was reported within the last minute, using
 * one mutex-guarded table for all threads.
 */
#include "desk1/window/guard.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace gex_glowmap {

void report_slot_failure(std::string_view slot, const char* what) {
    static std::mutex mu;
    static std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mu);
    auto it = last.find(slot);
    // Suppressed failures leave the stored time unchanged, so constant failures still get through.
    if (it != last.end() && now - it->second < std::chrono::minutes(1)) return;
    last[std::string(slot)] = now;
    std::fprintf(stderr, "gex_glowmap: %.*s failed: %s\n", static_cast<int>(slot.size()), slot.data(), what);
}

}  // namespace gex_glowmap
