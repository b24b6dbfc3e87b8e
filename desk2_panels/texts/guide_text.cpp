/*
 * Builds the desk's help page as one string of HTML. Small helpers wrap text in bold, colour or
 * section markup, and guide_html appends the introduction, the sections and the key list in
 * reading order inside one outer block. The market's touch distances are the only input; the rest
 * is fixed wording and palette colours. Text goes in unescaped, so it must already be valid
 * markup. GUIDE_HTML keeps one finished page for the process.
 */
#include "desk2_panels/texts/guide_text.h"

#include "desk2_panels/format/numbers.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"
#include "deskkit/fonts.h"

namespace tarsel2_panels {

namespace {

// The text is placed between the tags as it stands, so a literal < or & has to be written as an
// entity.
std::string b(const std::string& text) { return "<b>" + text + "</b>"; }

// A colour word: the text in the colour it names, in bold as every named item is.
std::string in(const char* color, const std::string& text) {
    // The first literal is made a std::string because two character pointers cannot be added. The
    // colour goes straight into the style attribute, so it must be a complete CSS colour.
    return std::string("<span style='color:") + color + ";'><b>" + text + "</b></span>";
}

// The whole body lands in one paragraph, so it should hold only inline markup such as b() and in()
// produce; a block inside it would split the paragraph.
std::string section(const std::string& heading, const std::string& body) {
    return std::string("<h3 style='color:") + ORG + ";'>" + heading + "</h3>\n<p>" + body + "</p>\n";
}

}  // namespace

std::string guide_html(const tarsel_instruments::PointThresholds& pts) {
    // The four distances are turned into text once, here, and used in the CHART 3 section. They
    // are what makes the page differ from market to market.
    const std::string touch = points_text(pts.sc_touch);
    const std::string arm = points_text(pts.sc_arm);
    const std::string reject = points_text(pts.sc_reject);
    // Named brk because break is a C++ keyword.
    const std::string brk = points_text(pts.sc_break);

    std::string h = "\n";
    // DESKKIT_MONO is a string literal macro, joined to its neighbours at compile time, while FG
    // is added at run time. Font, size and colour set on this block are inherited by the text
    // inside it unless a span or heading sets its own.
    h += std::string("<div style='font-family:" DESKKIT_MONO ";font-size:13px;color:") + FG + ";'>\n";
    // The red span inside the muted paragraph keeps its own colour, so the button's name stands
    // out from the grey text.
    h += std::string("<p style='color:") + MUTED + ";'>close this guide with the\n" + in(RED, "✕ CLOSE") +
         "\nbutton (top right) · or press\n" + b("Esc") + " / " + b("F1") + "</p>\n";
    h += std::string("<h2 style='color:") + CYN + ";'>WHAT AM I LOOKING AT? — the FLOW DESK in plain English</h2>\n";
    // The line feeds inside the text are only for reading the source; rich text shows them as
    // spaces.
    h += "<p><i>This window never trades. It measures who is trading, who will be\n"
         "forced to trade later, and how levels have actually behaved — from your own\n"
         "recorded data. Grey = the desk itself doesn't trust that number yet.</i></p>\n";

    // Each state word is drawn in a palette colour, so the paragraph also serves as the strip's
    // colour key. A change of colour on the strip has to be repeated here.
    h += section("TOP STRIP — the vitals",
                 "The " + in(GRN, "●") + " green dot = live data. " + b("LV:") +
                     " where the wall levels come from — " + in(GRN, "TARSEL") + " (the main terminal, best), " +
                     in(AMB, "OWN") + " (this window's own math), " + in(GRY, "STALE") +
                     " (no honest source, odds hidden). " + b("γ regime") + ": " + in(GRN, "POS") +
                     " = positive gamma: dealers lean against moves, days tend to pin and mean-revert; " +
                     in(RED, "NEG") +
                     " = negative gamma: dealers must chase, moves extend, breakouts are real. " + b("VRP2") +
                     " = how expensive options are vs a real vol forecast (+ rich, fade-friendly; − cheap, "
                     "respect expansion). " +
                     b("VPIN p..") + " = today's toxicity percentile.");
    // The +2 and -2 are part of the wording and do not come from pts, so a change to the guide
    // levels on the chart needs a change here too.
    h += section("CHART 1 — WHO'S PRESSING",
                 in(CYN, "Cyan (book pressure, OFI z)") +
                     " = every order added, pulled or filled in the top 10 levels of the book, netted. "
                     "Above +2 = buyers in control; below −2 = sellers. " +
                     in(ORG, "Orange (premium)") +
                     " = last trade minus fair value: positive = buyers paying up, negative = sellers "
                     "hitting down.");
    h += section("CHART 2 — HOW HEALTHY IS THE TAPE",
                 in(PRP, "Purple (VPIN toxicity)") +
                     " = how one-sided the volume is. High = informed flow is running over one side: market "
                     "makers back off, stop orders fill badly. The dashed amber line is " +
                     b("today's danger line (p95)") + ". " + in(GRN, "Green") + "/" + in(RED, "red") +
                     " = buy/sell tape bursts vs the last 15 minutes; above about 3 = a real burst (cascade "
                     "conditions).");
    // The one section that quotes pts: touch, arm, reject and brk fill the rule in the order a
    // touch goes through it. The 20 minutes are fixed text and do not follow the thresholds.
    h += section("CHART 3 — PRICE vs THE WALLS",
                 "The dotted lines are dealer-positioning levels: " + in(RED, "CALL WALL") +
                     " (the big options shelf above — historically the strongest first-touch rejecter), " +
                     in(GRN, "PUT WALL") + " (the shelf below), " + in(AMB, "FLIP") +
                     " (where the gamma regime flips: calm and fade-friendly above, slippery and trendy "
                     "below), " +
                     in(CYN, "HVL") + " (the pin strike price is pulled toward on quiet days). Markers: " +
                     in(AMB, "amber ○") + " touched, deciding · " + in(GRN, "green ○") + " level held · " +
                     in(RED, "red ✕") + " level broke. A touch = price within " + touch +
                     " points after approaching from " + arm + " or more points away; held = " + reject +
                     " points back away; broke = " + brk +
                     " points through; the verdict window is 20 minutes. These are the scorecard's rules, so "
                     "its odds apply.");
    h += section("LEFT DOCK — the tape's physics",
                 "One line per meter. " + b("KYLE-λ") +
                     ": how far 100 contracts push price now (THIN = moves extend, chasing costs; DEEP = the "
                     "book absorbs, fades have backing) · " +
                     b("spread/top-size") + ": the inside market · " + b("μPRICE") +
                     ": fair value from the book · " + b("VPIN") + ": live toxicity and its bucket size V · " +
                     b("HAWKES") + ": the burst meter per side · " + b("OFI") +
                     ": live book pressure and how much next-minute move it has predicted lately (β, R²) · " +
                     b("last sweep") +
                     ": after a big sweep, did the level refill FAST (defended — fade context) or SLOW (a "
                     "vacuum — continuation context).");
    // The sample sizes 15 and 25 are typed into the text; if the limits behind the board or the
    // last-N panel change, these sentences must change with them.
    h += section("RIGHT DOCKS — the measured odds",
                 b("BARRIER BOARD") +
                     ": the nearest levels above and below with the real first-touch hold % from your own "
                     "forward scorecard, split by gamma regime when there is enough data (n ≥ 15; grey = thin "
                     "sample). States run ARMED → TESTING → held or broke. " +
                     b("LAST N TIMES") +
                     ": the last times the desk looked like this (same gamma, vol, hour, flow) — the median "
                     "move 30 and 60 minutes later and how often it went up; below n = 25 it says "
                     "COLLECTING. " +
                     b("TRUST LEDGER") +
                     ": every signal's forward report card; skill = hit rate minus a luck baseline. A signal "
                     "earns its colour only when its pre-registered floors pass — grey or COLLECTING is the "
                     "default.");
    // The study's wording comes from a constant, so the guide does not keep a second copy of it.
    // The line feed inside the bold "Δσ vs open" shows as a space.
    h += section("BOTTOM DOCK — who is FORCED to trade",
                 b("EOD CALL") +
                     " (wakes at 15:00 ET): in negative gamma the last 30 minutes tend to continue the day's "
                     "move, in positive gamma to fade it (" +
                     std::string(CLOSE_FLOW_STUDY) + "). " + b("LETF") +
                     ": leveraged ETFs must rebalance at the close — buying on up days, selling on down days "
                     "(about $2.9B per 1% with current assets, shown as a range). " +
                     b("CTA / vol-control") +
                     ": model estimates of what trend-followers hold and what vol-target funds must buy or "
                     "sell. " +
                     b("Δσ vs\nopen") +
                     ": fear at fixed strikes vs 9:30 — new lows with softening vol = urgency fading; vol "
                     "firming on lows = real fear. " +
                     b("SPOT-VOL β FLIP") + ": vol rising WITH price — a mechanical, fragile tape. " +
                     b("vol fcst (HAR) → VRP2") + ": are options rich or cheap against a proper forecast.");
    h += section("THE HONESTY SYSTEM",
                 "Every number is measured live or labeled MODEL EST. Every signal logs to\n"
                 "a forward ledger and is graded against a control, so luck doesn't count.\n"
                 "Grey means COLLECTING — the desk is telling you it doesn't have the\n"
                 "evidence yet. If a row is grey, don't trade off it.");

    // The non-breaking spaces hold the gap before the next bold item, since rich text folds
    // ordinary spaces into one.
    h += std::string("<p style='color:") + MUTED + ";'>" + b("Keys:") +
         " A follow · R fit+re-arm · F1 this\n"
         "guide · F11 fullscreen · Esc (or the ✕ top right) closes this guide&nbsp;&nbsp;" +
         b("Hover any row") +
         " for its tooltip. The long version lives in\n"
         "TARSEL2_MANUAL.md.</p>\n";
    // Closes the block opened at the top. A section added after this line would lose the page's
    // font and colour.
    h += "</div>\n";
    return h;
}

// The page is built on the first call and then kept, so a market chosen later would not show in
// it. The returned reference stays valid until the process's static objects are destroyed, and the
// language makes the first build safe when threads call at once.
const std::string& GUIDE_HTML() {
    static const std::string page = guide_html(tarsel_instruments::I().pts);
    return page;
}

}  // namespace tarsel2_panels
