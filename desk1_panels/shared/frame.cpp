// The module frame: tooltip texts, the guide text, the money fallback and the load-time settings.
#include <QLabel>

#include <cmath>
#include <stdexcept>

#include "common/format.h"
#include "desk1_panels/shared/panels.h"
#include "deskkit/fonts.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace tarsel_panels {

namespace {

// One tooltip before assembly: the name it is looked up by and its text, one array element per
// displayed line. Both hold bare pointers that own nothing, which works because the entries below
// are string literals and those live as long as the process. Text built at run time would need an
// owning string here instead.
struct TipSource {
    const char* key;
    // An empty string is a real element and shows as a blank line, so it can't be dropped as
    // padding. Leading spaces inside an element are kept too; the strip text uses them to indent
    // its continuation lines.
    std::vector<const char*> lines;
};

// "{CODE}" in the strip text stands for the process's instrument code.
const std::vector<TipSource>& tip_sources() {
    // Initialised on the first call and then shared, so the reference stays valid for the life of
    // the process. When editing, keep the comma after every line: two neighbouring literals
    // without one merge into a single longer line, and the compiler accepts it. Each entry is the
    // key first, then its braced list of lines, matching the field order of TipSource.
    static const std::vector<TipSource> t = {
    {"gamma",
     {"DEALER GAMMA — the market's thermostat.",
      "",
      "Dealers (market makers) hedge the options they've sold.",
      "POSITIVE gamma: their hedging pushes AGAINST price moves",
      "(they buy dips, sell rips) -> moves get dampened -> range/chop",
      "days where fading the edges works.",
      "NEGATIVE gamma: their hedging pushes WITH price moves",
      "(they sell dips, buy rips) -> moves get amplified -> trend days",
      "where breakouts run. The $ number is how much they must trade",
      "per 1% NQ move — bigger = stronger effect."}},
    {"ladder",
     {"GEX PROFILE — dealers' gamma strike by strike.",
      "",
      "Red bars (right) = call-heavy strikes -> act like RESISTANCE.",
      "Green bars (left) = put-heavy strikes -> act like SUPPORT.",
      "Tall bar = big wall: price tends to stall/react there.",
      "CYAN line = current price. ORANGE = gamma flip: crossing it",
      "flips the whole regime (dampened <-> amplified). MAGENTA = HVL,",
      "the strongest gamma magnet (price gets pulled toward it late day).",
      "Dotted lines = where TODAY'S option volume is building new walls."}},
    {"vanna",
     {"VANNA — what dealers must do when VOLATILITY changes.",
      "",
      "Positive vanna lean: if IV drops, dealers must BUY futures.",
      "That's the classic calm-afternoon melt-up fuel.",
      "Negative: falling vol forces dealer SELLING instead.",
      "Watch it around vol events (CPI, FOMC): a vol crush + positive",
      "vanna = mechanical buying pressure, independent of news."}},
    {"charm",
     {"CHARM — what dealers must do as TIME passes.",
      "",
      "Options decay every hour. That decay forces dealers to steadily",
      "buy or sell futures to stay hedged — strongest in the last hours",
      "before the 4pm close and into OPEX. Positive = decay produces",
      "dealer BUYING into the close (upward pin drift); negative = selling."}},
    {"lean",
     {"NET DEALER LEAN — all hedging pressure combined (delta+vanna+charm).",
      "",
      "Positive = the machine is a net BUYER under the market right now.",
      "Negative = a net seller overhead. It's a tailwind gauge, not a",
      "trigger: trade WITH a strong lean, be suspicious fading it."}},
    {"0dte",
     {"0DTE / GAMMA MIGRATION — where NEW gamma is being built TODAY.",
      "",
      "The walls from open interest are YESTERDAY'S positioning. Today's",
      "option volume shows where traders are stacking new bets right now.",
      "Tilt ABOVE spot = call buying overhead (walls pulling price UP).",
      "Tilt BELOW = put buying underneath (pulling DOWN). The drift",
      "arrows show the volume-built walls MOVING intraday."}},
    {"skew",
     {"SKEW — fear vs greed in the options market, as a z-score.",
      "",
      "Compares what traders pay for crash protection (puts) vs upside",
      "(calls), against its own recent normal. +1σ or more = protection",
      "unusually bid = FEAR (often near lows). Negative = call chasing =",
      "GREED (often near highs). Extremes mark sentiment turns."}},
    {"term",
     {"TERM STRUCTURE — front-month IV minus back-month IV.",
      "",
      "Front HIGHER (backwardation) = the market pays a premium for",
      "protection RIGHT NOW = near-term stress -> expect bigger moves,",
      "don't fade breakouts. Front LOWER (contango) = calm regime."}},
    {"em",
     {"EXPECTED MOVE — the daily range the options market has priced in.",
      "",
      "±1σ band = settle × opening IV × √(1/252). FROZEN at the open",
      "(the '@ N% open IV' note is the basis) so the ruler can't shrink",
      "when IV deflates mid-day. ~68% of days settle inside it.",
      "Price AT the band edge = statistically stretched -> mean-reversion",
      "odds improve (in positive gamma). In negative gamma an edge break",
      "can ACCELERATE instead — used% >100 means the day already exceeded",
      "what options paid for, and continuation needs NEW energy."}},
    {"barrier",
     {"BARRIER ODDS — the nearest tracked level above and below price,",
      "with its MEASURED first-touch reject rate in the CURRENT gamma",
      "regime (level_stats.json, mirror-honest forward scoring).",
      "",
      "Research 2026-07-04: GEX levels are partially-reflecting BARRIERS",
      "(bounce-or-break), not magnets — this row is the honest replacement",
      "for level 'attraction'. High reject% = fade zone on first touch;",
      "low reject% = expect the break to run (esp. negative gamma).",
      "Numbers gray out below n=15 — unproven, not gospel."}},
    {"vrp",
     {"VRP — realized vol vs implied vol (is the market moving more or",
      "less than options priced?).",
      "",
      "< 1.0: moving LESS than priced = compression -> fades work.",
      "> 1.2: moving MORE than priced = expansion -> breakouts real,",
      "don't fade them."}},
    {"book",
     {"BOOK PRESSURE — resting orders, bids vs asks (top 12 levels).",
      "",
      "The bar leans toward the heavier side. Bids stacked = passive",
      "buyers defending below (support). Asks stacked = supply overhead.",
      "Walls show the single biggest resting level near price — price",
      "often stalls there or gets pulled to it."}},
    {"ftape",
     {"TAPE Δ — net traded volume, EVERY lot counted (no size filter).",
      "",
      "1m and 5m signed sums of all futures prints: +buy / −sell.",
      "'big' is the institutional subset (≥p95-size prints, signed count)",
      "and 'pace' is tape speed vs the 15-min norm (σ). All-lots delta",
      "moving while big stays flat = retail/small-lot flow; both moving",
      "together = real participation behind the move."}},
    {"tide",
     {"DEALER PRESSURE (option tape) — live hedging force from option",
      "TRADES.",
      "",
      "Every option trade forces dealers to hedge with futures. This sums",
      "that forced hedging (delta-weighted, buyer/seller classified) over",
      "the last 5 minutes: positive = dealers forced to BUY NQ (tailwind",
      "up), negative = forced selling. The GOLD line in the bottom pane",
      "is this same signal's full session history — line it up against",
      "price: pressure rising while price stalls = a coiled move."}},
    {"strip",
     {"THE REGIME STRIP — the day's vital signs, left to right:",
      "",
      "{CODE}  last price.",
      "GAMMA  net dealer gamma ($B per 1% move) + its 30-day percentile.",
      "  NEGATIVE = dealers amplify moves -> trend day, breakouts run.",
      "  POSITIVE = dealers dampen moves -> range day, fades work.",
      "TREND/RANGE  what price is actually doing right now.",
      "EM  how much of the options-priced daily range is used",
      "  (>100% = stretched beyond what the market paid for).",
      "VRP  realized vs implied vol (>1.2 = moving MORE than priced).",
      "BIAS  the fused lean from every signal, with its strength.",
      "bar  seconds until this candle closes — don't jump a signal",
      "  mid-bar. close = time left in the cash session.",
      "",
      "Hover any row in the right-hand panels for the full story."}},
    {"bias",
     {"BIAS METER — every signal fused into one needle.",
      "",
      "Combines gamma gravity, 0DTE tilt, tape, CVD, book imbalance,",
      "icebergs, pools, trend (gamma-conditioned), VWAP stretch, macro",
      "tone and magnets into one score. The needle position is the lean;",
      "conviction scales with real participation (volume). The drivers",
      "line shows WHY — the three biggest inputs right now."}},
    {"scenario",
     {"SCENARIO MAP — the auto-written game plan.",
      "",
      "The nearest decision levels above and below price, what each one",
      "IS, and what crossing it means. Read it top to bottom: above the",
      "flip the regime changes; through a wall the next magnet takes",
      "over; losing a stacked floor opens an air pocket. Refreshes as",
      "the levels move."}},
    {"score",
     {"LEVEL SCORECARD — do your walls actually work?",
      "",
      "Forward-collected stats from YOUR OWN data (gex_lab.db): how often",
      "price REJECTED off each level type on first touch vs broke through,",
      "since June. reject% high = trust the fade at that level. n = number",
      "of touches measured (small n = weak evidence). No backtest fantasy —",
      "this is what really happened."}},
    {"read",
     {"THE READ — everything below, in plain English.",
      "",
      "Four sentences, rebuilt every few seconds from live data:",
      "what dealers are doing, how much of today's priced range is",
      "used, whether the tape is moving more or less than options",
      "expected, and where the first fights are above and below.",
      "If you only read one panel, read this one."}},
    {"aplus",
     {"A+ SETUP — the 4-factor reversion playbook, auto-detected.",
      "",
      "Desks want ALL FOUR aligned before fading a move:",
      "  1. STRETCHED — price at the expected-move edge",
      "  2. AT A WALL — sitting on stacked gamma/structure",
      "  3. FLOW EXHAUSTION — CVD divergence or absorption says the",
      "     aggressors are done",
      "  4. RIGHT REGIME — positive gamma / compression (fades work)",
      "One factor is a trade idea; all four is an A+ setup. This banner",
      "only appears when everything lines up — treat it as a spotlight,",
      "not an order."}},
    {"flags",
     {"FORENSICS FLAGS on the chart:",
      "▲/▼ yellow = SWEEP (burst of urgent one-way aggression)",
      "◆ cyan = ABSORPTION (a wall eating aggressive flow = reversal fuel)",
      "▪ blue = ICEBERG (hidden size refilling = real defense)",
      "★ orange = CVD DIVERGENCE (new price extreme, flow disagrees)",
      "○ cyan = EXPECTED-MOVE edge touch"}},
    {"overview",
     {"DEALER FLOW — the big idea.",
      "",
      "Every option trade has a market maker (a 'dealer') on the other",
      "side. Dealers don't bet on direction — they MUST stay neutral, so",
      "every move in price, volatility or time forces them to buy or sell",
      "NQ futures to re-balance. No choice, no opinion.",
      "",
      "This panel sums all of that FORCED buying and selling. It's an",
      "edge because it's mechanical: news is unpredictable, forced",
      "hedging is math. It tells you which moves get amplified and which",
      "get absorbed — wind, not destination. Trade WITH the machine,",
      "never against it."}},
    {"sec_force",
     {"OPTIONS FORCE — the STORED energy in the options book.",
      "",
      "Positioning readings recomputed from the live chain (~15s):",
      "gamma (price moves), vanna (vol moves), charm (time passing).",
      "These are slow, structural forces — the terrain the day is",
      "played on. They change over hours, not seconds."}},
    {"sec_state",
     {"MARKET STATE — the ruler.",
      "",
      "What the options market PRICED for today (expected move) and",
      "whether reality is exceeding it (VRP). Tells you if the tape is",
      "stretched or coiled — and how wide stops deserve to be."}},
    {"sec_flow",
     {"ORDER FLOW — the LIVE wire.",
      "",
      "What is hitting right now: the resting book (passive intent) and",
      "the option tape (forced dealer hedging as it happens). These are",
      "the fastest-changing rows — positioning says what CAN happen,",
      "this section says what IS happening."}},
    {"legend",
     {"The dots are a 5-second read of every force:",
      "",
      "GREEN — this force currently pushes price UP.",
      "RED — currently pushes price DOWN.",
      "AMBER — caution: stretched / conflicting / at a threshold.",
      "GRAY — asleep, no meaningful signal.",
      "",
      "Mostly one color = forces aligned (lean that way).",
      "Mixed colors = forces fighting (expect chop, size down)."}},
    {"dock_flow",
     {"DEALER FLOW · GEX PROFILE — what the options machine is being",
      "forced to do. Ladder on top (3 lenses: GEX walls / VANNA fuel /",
      "IV smile), forces below. Hover anything inside for its meaning."}},
    {"dock_scen",
     {"SCENARIO — everything fused into a plan: the bias needle (which",
      "way it leans), the game plan (nearest decision levels and what",
      "crossing them means), your own wall win-rates, this hour's",
      "typical behavior, and the SIM paper desk keeping score."}},
    {"cross",
     {"CROSS ASSETS — the basket NQ actually trades with.",
      "",
      "5-minute moves of the correlated futures streamed off your data feed:",
      "ES (S&P) · YM (Dow) · RTY (Russell) · ZN (10yr notes) · 6E (euro) ·",
      "GC (gold) · CL (oil). NQ almost never trends alone — index desks",
      "arb the spreads within seconds.",
      "",
      "How to use it:",
      "BASKET AGREES with your NQ move = trust it (real risk-on/off).",
      "NQ pushing while ES/YM/RTY sit flat = suspect move — fade risk.",
      "ZN (bonds) UP hard = risk-off backdrop — rallies are swimming",
      "upstream. The weighted basket lean feeds the PREDICTION MAGNET's",
      "direction gate ('cross' tag on the magnet label = the basket is",
      "dragging price toward that level)."}},
    };
    return t;
}

// Works for both kinds of list used here: literal pointers for the tips and owning strings for the
// guide, since std::string can append either. An element must not be a null pointer, because
// appending one is undefined. An empty list gives an empty string.
template <class Line>
std::string join_lines(const std::vector<Line>& lines) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every element except the first, so the result has no newline
        // at the end. For example, the elements "a", "" and "b" give a, two newlines, then b,
        // which is how an empty element becomes a blank line.
        if (i) s += '\n';
        s += lines[i];
    }
    return s;
}

}  // namespace

// Builds a fresh table on each call, going through the shared sources in order and leaving them
// untouched, so tables for different instrument codes can exist side by side. The code is baked
// into the text at this point; a table already built does not follow a later change of instrument
// and has to be built again.
TipTable build_tips(const std::string& code) {
    TipTable t;
    for (const auto& src : tip_sources()) {
        // Joined before the placeholder is looked for, so it is found on whichever line it stands.
        // This makes a new string per tip, and the replacement below edits that copy rather than
        // the shared source. The placeholder itself must sit whole within one line, since a
        // newline in its middle would hide it.
        std::string text = join_lines(src.lines);
        // The check for npos matters because nearly all the tips have no placeholder, and replace
        // throws out_of_range when given a position past the end. The 6 is the length of "{CODE}"
        // and must change with it. With the code "NQ", "{CODE}  last price." becomes "NQ  last
        // price.". Only the first occurrence in a tip is replaced; a second would be shown as
        // written, so a tip that needs the code twice needs a loop here.
        if (const auto at = text.find("{CODE}"); at != std::string::npos) text.replace(at, 6, code);
        // The text is moved out, so this has to stay the last use of it in the loop body. The keys
        // in the source table are all different, so no two entries compete for the same name; keep
        // it that way when adding one.
        t.add_if_absent(src.key, std::move(text));
    }
    return t;
}

// Kept apart from the tip table, so build_tips neither includes it nor fills in an instrument
// code: a "{CODE}" written in this text would appear literally. It returns a reference to a static
// string, which suits DockContext, whose feed_tip member is a reference and needs a string that
// outlives the pass.
const std::string& feed_tip() {
    // The vector type is spelled out because join_lines is a template and cannot deduce its
    // element type from a bare braced list.
    static const std::string t = join_lines(std::vector<const char*>{
        "FEED INTEGRITY — the desk scores its own inputs, live.",
        "",
        "BOOK: ladder depth + freshness + the per-level size-cap detector",
        "  (cap50! = every level clipped at 50 lots upstream — wall",
        "  brightness is a floor, not truth).",
        "FEED/BV-SV/CHAIN/OPT TAPE/CROSS/GUI: each input's health.",
        "GREEN ok · AMBER degraded · RED broken · GREY off (normal",
        "overnight). State changes are logged to tarsel_events.log —",
        "the desk catches its own data regressions now.",
    });
    return t;
}

// Returns the guide as one block of HTML, assembled on the first call and reused afterwards, so
// the palette colours are read only once. The newlines that join_lines puts between the pieces
// count as ordinary white space in HTML; visible breaks come from the br tags and the heading. A
// new paragraph therefore needs a tag, not just another element in the list.
const std::string& GUIDE_TEXT() {
    // The lines that name the desk's signal colours.
    static const std::string bands = std::string("projected. <span style='color:") + palette::RED +
                                     ";'>RED</span>/<span style='color:" + palette::GRN + ";'>GREEN bands</span> = dealers'";
    // This piece starts in mid-sentence: "line" completes the words "flip regime" that end
    // hvl_flip. It is declared before that piece but must be placed directly after it in the list
    // below.
    static const std::string walls = std::string("line (cross = character change) · <span style='color:") +
                                     palette::RED + ";'>Call/Put walls</span> dealer hedging shelves ·";
    // Opens the list of chart lines and stops after "regime", with no closing punctuation, because
    // the walls piece carries the sentence on. Nothing may be inserted between the two.
    static const std::string hvl_flip =
        std::string("<span style='color:") + palette::HVL + ";'>HVL</span> strongest gamma magnet · <span style='color:" +
        palette::AMB +
        ";'>flip</span> regime";
    // Elements are owning strings because many are concatenated on the spot with palette colours;
    // wrapping the first literal in std::string is what makes the + legal, as two character
    // pointers cannot be added. The named pieces above are copied in through c_str(), so they must
    // be initialised before this statement. The order of elements is the order of the prose, and
    // sentences run across them. The first element opens the div that sets font and colour for the
    // whole guide, and the last one closes it.
    static const std::string t = join_lines(std::vector<std::string>{
    std::string("<div style='color:") + palette::READ_FG + ";font-family:" DESKKIT_MONO ";font-size:13px;line-height:1.55;'>",
    std::string("<h2 style='color:") + palette::CYN + ";'>TARSEL — how to read this desk &nbsp;<span style='color:" + palette::HINT + ";font-size:12px;'>(F1 or Esc closes)</span></h2>",
    "",
    std::string("<b style='color:") + palette::GOLD + ";'>THE CHART</b><br>",
    std::string("Candles ride on two heat layers. <span style='color:") + palette::ICE + ";'>BLUE/CYAN heat</span> = real resting limit orders",
    "(the order book over time) — bright trails are walls; the strip past the last candle is the book RIGHT NOW,",
    bands.c_str(),
    "gamma per strike, the exact DEALER FLOW ladder rotated onto the chart: red = call-heavy (resistance-ish),",
    "green = put-heavy (support-ish); brighter = bigger. Wall lines carry their own forward stats —",
    "\"71% rej (76)\" = held 71% of first touches, n=76; \"no read\" = its recent history is a coin, trade the tape.<br><br>",
    "",
    std::string("<b style='color:") + palette::GOLD + ";'>LINES YOU'LL TRADE OFF</b><br>",
    hvl_flip.c_str(),
    walls.c_str(),
    std::string("<span style='color:") + palette::MAGNET + ";'>MAGNET</span> the machine's one fused pull-target (its own forward score on the",
    std::string("WALL STATS row) · <span style='color:") + palette::YEL + ";'>REVERT</span> confluence zones · dashed refs = PDH/PDL/ONH/ONL/",
    "SET/wOPEN (they dim when far — bright means in play) · dashed verticals = session opens (dim 18:00, brighter",
    "09:30 ET RTH).<br><br>",
    "",
    std::string("<b style='color:") + palette::GOLD + ";'>RIGHT COLUMN</b><br>",
    "GEX PROFILE ladder = the same red/green bands, bar form; gold slivers = TODAY'S 0DTE gamma;",
    std::string("<span style='color:") + palette::CYN + ";'>cyan ticks</span> = where dealers are being FORCED to hedge today (live option",
    "tape). FEED row = the desk grading its own data inputs (green ok / amber degraded / red broken — cap50! means",
    "upstream clips level sizes). BARRIER row + wall stats = measured hold odds. THE READ = everything above in one",
    std::string("plain-English sentence; a <span style='color:") + palette::SKY + ";'>FLOW DESK:</span> suffix only appears when the sibling",
    "desk's signal has EARNED it on its forward ledger.<br><br>",
    "",
    std::string("<b style='color:") + palette::GOLD + ";'>KEYS</b><br>",
    "L liquidity heat · G shelves · X focus mode (hide research furniture) · A auto-follow · R reset view ·",
    "1/2/3/4 or T timeframe · F/F11 fullscreen · F1 this guide.<br><br>",
    "",
    std::string("<span style='color:") + palette::HINT + ";'>House rule: nothing on this desk gets a voice until its forward ledger earns it —",
    "grey/dim = collecting or muted, bright = earning. The desk mutes its own noise.</span>",
    "</div>"
    });
    return t;
}

// Looks up how each kind of chart flag is drawn, by its short key. The map is const, so callers
// can't use operator[], which would insert; they need find or at, and at throws for a key that
// isn't listed. A new flag kind therefore has to be added here before anything asks for its style.
// The map is static, so the reference that DockContext keeps to it stays good across passes.
const std::map<std::string, FlagStyle>& FLAG_STYLE() {
    // The shapes are explained to the user in the "flags" tip above: triangles for sweeps, a
    // diamond for absorption, a square for icebergs, a star for divergence and a circle for the
    // expected-move edge. Change a shape here and that text has to change with it. The two sweep
    // entries share their number and colour, so direction is told by the triangle's orientation
    // alone.
    static const std::map<std::string, FlagStyle> m = {
        {"sweep_up", {plotkit::Symbol::Triangle, 12, palette::YEL}},
        {"sweep_dn", {plotkit::Symbol::TriangleDown, 12, palette::YEL}},
        {"absorb", {plotkit::Symbol::Diamond, 10, palette::ICE}},
        {"iceberg", {plotkit::Symbol::Square, 7, palette::CYN}},
        {"div", {plotkit::Symbol::Star, 13, palette::AMB}},
        {"em", {plotkit::Symbol::Circle, 9, palette::CYN}},
    };
    return m;
}

// Sound is on by default: an unset TL_SOUND falls back to "1". The comparison is on exact text, so
// only "1" turns it on; "0" turns it off, and so do "true", "yes" or "1" with a space after it.
// The environment is consulted on each call and nothing is cached here.
bool sound_on(const common::Env& env) { return env.get_or("TL_SOUND", "1") == "1"; }

// Everything the frame depends on comes in as an argument, so a frame can be made for another
// folder, instrument or environment without touching the process-wide one. The event writer in
// slots is not assigned here, and _log quietly returns while it is unset, so a caller that wants
// messages recorded has to set it afterwards.
Frame make_frame(const common::Env& env, const std::string& code, const std::filesystem::path& data_dir) {
    Frame f;
    f.DIR = data_dir;
    // Uses f.DIR, so the assignment above must come first; with DIR still empty, the path would be
    // the bare file name, resolved against the working directory. It is worked out once: changing
    // DIR on a finished frame leaves this path pointing into the old folder, so the two have to be
    // changed together.
    f.STATS_JSON = f.DIR / data_files::LEVEL_STATS_JSON;
    // A snapshot taken when the frame is built. Changing TL_SOUND later does not alter this field;
    // code that wants the current setting has to call sound_on again.
    f.SOUND_ON = sound_on(env);
    f.TIP = build_tips(code);
    return f;
}

// The one frame shared by the whole process, handed out as a mutable reference: a change made
// through it is seen by every later caller. Bind the result to a reference, since storing it in a
// plain Frame variable makes a separate copy whose changes go nowhere else.
Frame& module_frame() {
    // Built on the first call rather than at program start, so it doesn't depend on the order in
    // which globals in other source files are initialised. The instrument code and data folder are
    // read at that moment and not again, so anything that selects them must run earlier. If
    // building throws, the next call tries again. Nothing called by make_frame may call
    // module_frame, because re-entering a static's initialisation is undefined. The language makes
    // the construction itself thread-safe, but not later writes to the frame.
    static Frame f = make_frame(common::system_env(), tarsel_instruments::CODE(), tarsel_instruments::DATA_DIR());
    return f;
}


}  // namespace tarsel_panels
