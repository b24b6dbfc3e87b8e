/*
 * Loads a recorded stream as lines with playback offsets. A line's stamp is read from its JSON,
 * measured from the first stamp and divided by the speed, while a line with no usable stamp takes
 * the offset of the line before it.
 */
#include "tools/bridge_sim/replay.h"

#include <stdexcept>

#include "common/file_open.h"
#include "common/json.h"

namespace bridge_sim {

namespace {

// The send time of a line, or a negative value when it carries none.
double stamp_of(const std::string& line) {
    // A cheap text search spares lines without the key a full parse.
    if (line.find("\"t\"") == std::string::npos) return -1.0;
    try {
        const common::JsonDocument doc = common::parse_json(line);
        if (!doc.IsObject()) return -1.0;
        const common::JsonValue* type = common::member(doc, "type");
        if (type != nullptr && type->IsString() && std::string(type->GetString()) == "bar")
            return -1.0;
        const common::JsonValue* t = common::member(doc, "t");
        if (t == nullptr || !t->IsNumber()) return -1.0;
        const double v = t->GetDouble();
        return v > 0.0 ? v : -1.0;
    } catch (const common::JsonError&) {
        return -1.0;
    }
}

}  // namespace

Recording load_recording(const std::filesystem::path& file, double speed) {
    common::ReadStream in(file);
    if (!in) throw std::runtime_error(in.error());
    Recording r;
    std::string line;
    double first = -1.0;
    double due = 0.0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const double t = speed > 0.0 ? stamp_of(line) : -1.0;
        if (t > 0.0) {
            if (first < 0.0) first = t;
            // The max keeps offsets non-decreasing when a stamp steps back: at speed 2, stamps
            // 100, 104 and 102 give 0, 2 and 2.
            due = std::max(due, (t - first) / speed);
        }
        r.lines.push_back(std::move(line));
        r.due.push_back(due);
    }
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return r;
}

}  // namespace bridge_sim
