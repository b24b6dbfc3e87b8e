#pragma once
// The label and dot builders every panel uses, and the section heading and readout row the docks
// are made of.
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "deskkit/colors.h"

class QEvent;
class QVBoxLayout;

namespace deskkit {

// The age a strip reads where a reading carries none: older than every freshness limit it is held to.
inline constexpr double NO_AGE = 99.0;

// A label that works out its height for a width once for what it shows. A dock's layout asks
// every row of it at each change of any one row, and each answer lays the row's rich text out
// twice: the rows whose text, font and layout settings stayed are answered from a few kept ones.
class SteadyLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int w) const override;
    // Heights worked out so far: the work the label's layouts cost.
    std::uint64_t layouts() const { return layouts_; }

protected:
    bool event(QEvent* e) override;

private:
    struct Kept {
        int w = -1;
        QString text;
        QSize min;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        int align = 0;
        bool wrap = false;
        int format = 0;
        QFont font;
        int height = 0;
    };
    bool same(const Kept& k, int w) const;
    mutable std::array<Kept, 4> kept_{};
    mutable std::size_t next_ = 0;
    mutable std::uint64_t layouts_ = 0;
};

// A rich-text, word-wrapped label with a one-minute tooltip:
// "color:<color>;font-family:Consolas;font-size:<size>px;" (+ "font-weight:bold;").
QLabel* _lbl(int size = 12, const std::string& color = colors::TEXT_FG, bool bold = false);
// The traffic-light dot that opens every readout row.
std::string _dot(const std::string& color);

// A section heading added to v: a _lbl(size, color, bold) holding title, css appended to its style
// sheet, with tip as its tooltip.
QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip, int size, const std::string& color,
             bool bold = false, const std::string& css = {});
// An empty readout row (a _lbl(size)) added to v; a tooltip only when tip is not empty.
QLabel* _row(QVBoxLayout& v, const QString& tip = {}, int size = 13);

}  // namespace deskkit
