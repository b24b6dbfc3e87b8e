#pragma once
// Writing a row: the whole rich text replaced at once. A missing label is a fault of the build,
// reported to the guarded renderer rather than dereferenced.
#include <QLabel>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarsel2_panels {

inline QLabel& row_handle(QLabel* row) {
    if (!row) throw std::logic_error("desk 2 row handle missing");
    return *row;
}

inline void put_row(QLabel* row, const std::string& text) { row_handle(row).setText(QString::fromStdString(text)); }

// A row of " · " phrases that wraps only between them; it reads as before. A phrase wider than
// the row itself (its width in px; 0: unknown) breaks only where each value stays with its label
// and each bracketed aside and bold run stays whole, so no row widens its dock.
std::string phrases(const std::string& text, const QLabel* row = nullptr);

// A row of phrases, phrased for the row's width now and again whenever that width changes. An
// empty row that holds and wants no room for a longer form is hidden, so it takes no line of
// its dock.
void put_phrases(QLabel* row, const std::string& text);
// A phrase row whose height holds: it keeps the tallest it has needed at its width, so the rows
// below it keep their place while the desk runs. phrased false: the text as given.
void put_steady(QLabel* row, const std::string& text, bool phrased = true);

// Keeps room in a steady row for the longest forms its text is known to take, phrased at every
// width the row takes once shown, so it has its full height before they show.
void reserve_forms(QLabel* row, const std::vector<std::string>& forms, bool phrased = true);
// Forms a row may take, longer than it needs now, that its dock makes room for where it can
// (their height is not held, so the dock may give the room up to a neighbour that needs it).
void room_for(QLabel* row, const std::vector<std::string>& forms, bool phrased = true);
// The px a row would need beyond its height now for the longest of those forms at its width.
int room_wanted(QLabel& row);

// The widest phrase of a row's reserved forms of two phrases or more, in px of its font (0
// without such forms): the width at which none of them breaks inside a phrase.
int widest_phrase(const QLabel& row);

}  // namespace tarsel2_panels
