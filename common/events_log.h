#pragma once
// Events logs: one appended line per call, "%Y-%m-%dT%H:%M:%S message" in machine-local time.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace common {

// The line for a message at a time: a CR or LF inside the message is written as "\r" / "\n"
// so one call is always one line and cannot forge another.
std::string events_line(double epoch, std::string_view message);

// Appends events_line(clock.now(), message) and a line end to the file, creating it when
// missing. Calls on the same file from several threads never interleave. Never throws;
// returns false when the line could not be written.
bool append_event(const std::filesystem::path& file, std::string_view message,
                  const Clock& clock = system_clock());

}  // namespace common
