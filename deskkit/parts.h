#pragma once
// Lines made of " · " parts wrap only between parts, and rows that change every second keep
// their place: what both desks' strips, footers and readout rows share.
#include <QString>

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QLabel;

namespace deskkit {

// The separator between two parts of a rich-text line: its one breakable space comes after the
// dot, so a wrapped line starts with a part, never with a "·".
inline constexpr const char* PART_SEP = "&nbsp;·&nbsp; ";

// A part of a rich-text line that never breaks inside: spaces outside tags become &nbsp; and a
// hyphen or slash is joined to what follows it. Tags and entities pass unchanged.
std::string keep_together(std::string_view html);

// The parts joined by sep (rich text that must hold a breakable space), each kept together.
std::string join_parts(const std::vector<std::string>& parts, std::string_view sep = PART_SEP);

// The tallest height a row needed over the last window_s seconds, so a row whose text rewraps
// from one second to the next does not move the rows below it. A new width starts afresh: the
// heights needed at another width say nothing about this one.
class HeightHold {
public:
    explicit HeightHold(double window_s = 60.0) : window_s_(window_s) {}
    // The height to reserve now for a row that needs `needed` px at `width` px.
    int hold(int needed, int width, double now);

private:
    double window_s_;
    int width_ = -1;
    std::deque<std::pair<double, int>> peaks_;  // (time, height), heights falling front to back
};

// Sets a word-wrapped label's text and holds its minimum height at the tallest it needed over the
// last minute (the text sits at the top of the reserved height). now: any steady seconds clock.
void set_steady_text(QLabel& row, const QString& text, double now);

}  // namespace deskkit
