#include "desk1_panels/strip/longest.h"

#include <QLabel>

#include <vector>

#include "desk1/window/glowmap.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

// As the strip joins its parts: three blanks, a middle dot, three blanks, the last breakable.
constexpr const char* STRIP_SEP = "&nbsp;&nbsp;&nbsp;\xC2\xB7&nbsp;&nbsp; ";

}  // namespace

std::string strip_longest(const gex_glowmap::Glowmap& win) {
    std::vector<std::string> parts{win.seams().px ? win.seams().px(99999.75, true) : std::string("<b>99,999.75</b>")};
    parts.push_back("GAMMA <b>NEGATIVE $-88.8B</b> <span>(100%ile/30d EXTREME)</span> <span>amplified \xE2\x80\x94 trends run</span>");
    parts.push_back("OPEN <b>TEST+GO \xE2\x86\x93</b>");
    parts.push_back("<b>EXPANSION</b>");
    parts.push_back("EM \xC2\xB1" "8,888 <b>used 888%</b>");
    parts.push_back("VRP <b>88.88</b>");
    parts.push_back("SKEW <b>+88.8\xCF\x83 greed</b>");
    parts.push_back("BIAS <b>SHORT 100%</b>");
    parts.push_back("DEALERS <b>SELLING</b>");
    // A calendar name is cut to 18 code points.
    parts.push_back("<span>\xF0\x9F\x93\x85 MMMMMMMMMMMMMMMMMM in 23h59m</span>");
    parts.push_back("<b>NEWS blackout</b>");
    parts.push_back("<span>bar 60s \xC2\xB7 close 6h30m</span>");
    return deskkit::join_parts(parts, STRIP_SEP);
}

void reserve_strip_form(const gex_glowmap::Glowmap& win, QLabel& strip) {
    deskkit::reserve_steady_text(strip, QString::fromStdString(strip_longest(win)));
}

}  // namespace tarsel_panels
