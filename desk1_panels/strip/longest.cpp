#include "desk1_panels/strip/longest.h"

#include <QLabel>
#include <QString>

#include <vector>

#include "desk1/window/seams.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

// As the strip joins its parts: three blanks, a middle dot, three blanks, the last breakable.
constexpr const char* STRIP_SEP = "&nbsp;&nbsp;&nbsp;\xC2\xB7&nbsp;&nbsp; ";

}  // namespace

std::string join_strip(const std::vector<std::string>& parts, std::optional<std::size_t> hint_at) {
    if (!hint_at || *hint_at == 0 || *hint_at >= parts.size()) return deskkit::join_parts(parts, STRIP_SEP);
    const auto at = parts.begin() + static_cast<std::ptrdiff_t>(*hint_at);
    return deskkit::join_parts({parts.begin(), at}, STRIP_SEP) + " " + deskkit::join_parts({at, parts.end()}, STRIP_SEP);
}

std::string strip_longest(const gex_glowmap::GlowmapSeams& seams) {
    std::vector<std::string> parts{seams.px ? seams.px(99999.75, true) : std::string("<b>99,999.75</b>")};
    parts.push_back("GAMMA <b>NEGATIVE $-88.8B</b> <span>(88%ile/30d)</span>");
    parts.push_back("<span>amplified \xE2\x80\x94 trends run</span>");
    parts.push_back("OPEN <b>TEST+GO \xE2\x86\x93</b>");
    parts.push_back("<b>EXPANSION</b>");
    parts.push_back("EM \xC2\xB1" "888 <b>used 88%</b>");
    parts.push_back("VRP <b>8.88</b>");
    // A stretched skew shows on most days once the ledger holds a month: room for it from the start.
    parts.push_back("SKEW <b>+8.8\xCF\x83 greed</b>");
    parts.push_back("BIAS <b>SHORT 88%</b>");
    parts.push_back("DEALERS <b>SELLING</b>");
    // What a session seldom shows (an extreme gamma percentile, a calendar event, a news
    // blackout, a ledger that does not record) is left out: room for it all would cost the chart
    // lines every minute. One that shows adds its line once, and the strip then holds it.
    parts.push_back("<span>bar 60s \xC2\xB7 close 6h30m</span>");
    return join_strip(parts, 2);
}

void reserve_strip_form(const gex_glowmap::GlowmapSeams& seams, QLabel& strip) {
    deskkit::reserve_steady_text(strip, QString::fromStdString(strip_longest(seams)));
}

void reserve_read_lines(QLabel& read) {
    // Two lines and one usual sentence (two lines at the desk's own width, one at 1920): the
    // read's usual three or four sentences fill it, with no more than a line left over.
    deskkit::reserve_steady_text(read, QString("<span>M<br>M<br>") + READ_USUAL_SENTENCE + "</span>");
    // The start-up text as its one part, so the lines are measured again once the style sheet's
    // font applies.
    deskkit::set_steady_fitting(read, read.text(), {}, {});
}

}  // namespace tarsel_panels
