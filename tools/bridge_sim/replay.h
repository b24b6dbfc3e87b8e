#pragma once
// A recorded stream to play back: its lines and when each is due, from the messages' own "t"
// stamps (a bar's "t" is its open time, not its send time, so bars follow the line before).
#include <filesystem>
#include <string>
#include <vector>

namespace bridge_sim {

struct Recording {
    std::vector<std::string> lines;  // without line feeds; broken lines are kept as they are
    std::vector<double> due;         // seconds after the start of a playback, non-decreasing
};

// speed 0 makes every line due at once. Throws std::runtime_error when the file is unreadable.
Recording load_recording(const std::filesystem::path& file, double speed);

}  // namespace bridge_sim
