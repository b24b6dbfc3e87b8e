#pragma once
// Lines made of " · " parts wrap only between parts, and rows that change every second keep
// their place: what both desks' strips, footers and readout rows share.
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace deskkit {

// The separator between two parts of a rich-text line: its one breakable space comes after the
// dot, so a wrapped line starts with a part, never with a "·".
inline constexpr const char* PART_SEP = "&nbsp;·&nbsp; ";

// Joins what is either side of it and draws nothing. U+FEFF rather than U+2060: the console font
// has a glyph for it, so no taller fallback face makes the line it sits on grow.
inline constexpr const char* WORD_JOINER = "&#65279;";

// A part of a rich-text line that never breaks inside: spaces outside tags become &nbsp; and a
// hyphen, slash or en dash is joined to what follows it. Tags and entities pass unchanged.
std::string keep_together(std::string_view html);

// The parts joined by sep (rich text that must hold a breakable space), each kept together.
std::string join_parts(const std::vector<std::string>& parts, std::string_view sep = PART_SEP);

// The tallest height a row has needed at its width while the desk runs, so a row whose text
// rewraps from one second to the next does not move the rows below it, and does not move them
// again later. A new width starts afresh: the heights needed at another width say nothing about
// this one.
class HeightHold {
public:
    // The height to keep now for a row that needs `needed` px at `width` px.
    int hold(int needed, int width);
    int width() const { return width_; }

private:
    int width_ = -1;
    int peak_ = 0;
};

// Sets a word-wrapped label's text and keeps its minimum height at the tallest it has needed at
// its width (the text sits at the top of the kept height), never past its maximum height. The
// text is laid out again only when it or the label's width changed.
void set_steady_text(QLabel& row, const QString& text);

// Keeps room for a form of the row's text known before it shows (its longest), measured at the
// label's width now and at every later width, so the row has its full height from the start.
// Call as often as there are such forms; each holds until the label goes. The text shown is not
// changed.
void reserve_steady_text(QLabel& row, const QString& longest);

// Gives back the height a row held for a rare part once that part has gone: the row keeps what
// it shows now and its reserved forms, and the held height starts afresh from them.
void release_steady_height(QLabel& row);

// Reserves `lines` lines of the row's own font for it at every width: a row whose text is cut to
// fit rather than grow.
void reserve_steady_lines(QLabel& row, int lines);

// Sets `head` followed by the leading `parts` joined by `sep`, as many as fit in the height the
// row reserves at its width: the first part that would need more is left out, and every part after
// it, so no line of what shows is cut. The first part shows even when it alone is too tall. Without
// a reserved form every part shows. Returns how many parts show.
std::size_t set_steady_fitting(QLabel& row, const QString& head, const std::vector<QString>& parts,
                               const QString& sep);

}  // namespace deskkit
