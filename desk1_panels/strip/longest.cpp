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

std::string read_longest() {
    const std::vector<std::string> out{
        "Dealers are <b>amplifying</b> moves \xE2\x80\x94 trends can run; don't step in front of momentum.",
        "Price is <b>past today's expected range</b> (888% used, above 88,888) \xE2\x80\x94 statistically stretched.",
        "The tape is moving <b>more</b> than options expected (VRP 88.88) \xE2\x80\x94 breakouts are real, careful fading.",
        "Right now dealer hedging is a net <b>tailwind up</b> and the resting book leans <b>offered</b> and option flow is "
        "forcing dealers to <b>sell</b>.",
        "Options are paying up for <b>crash protection</b> \xE2\x80\x94 fear is elevated.",
        "The open <b>balanced</b> inside the overnight range \xE2\x80\x94 rotation day favored; edges are fadeable.",
        "<b>VANNA CRUSH is live</b> \xE2\x80\x94 vol is deflating with dealers positioned as forced buyers.",
        "<span>FLOW DESK:</span> swept liquidity is NOT refilling \xE2\x80\x94 vacuum, continuation context (collecting); "
        "SELL print-burst live (collecting); book pressure z +88.8 (collecting).",
    };
    std::string text = "<span>THE READ \xC2\xB7</span> ";
    for (std::size_t i = 0; i < out.size(); ++i) text += (i ? "&nbsp; " : "") + out[i];
    return text;
}

void reserve_strip_forms(const gex_glowmap::Glowmap& win, QLabel& strip, QLabel& read) {
    deskkit::reserve_steady_text(strip, QString::fromStdString(strip_longest(win)));
    deskkit::reserve_steady_text(read, QString::fromStdString(read_longest()));
}

}  // namespace tarsel_panels
