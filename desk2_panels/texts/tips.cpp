/*
 * Builds the desk's tooltip texts and serves them by key. A caller asks for one text through tip,
 * which goes to the process-wide table behind TIP; the first such call reads the registry's point
 * thresholds and runs tip_entries, and later calls reuse the result. tip_entries itself touches no
 * shared state, so it can also be called directly with another market's thresholds. The wording
 * lives in the source as one string per displayed line, joined by a small local helper.
 */
#include "desk2_panels/texts/tips.h"

#include <initializer_list>

#include "desk2_panels/format/numbers.h"

namespace tarsel2_panels {

namespace {

// Joins the pieces with single line feeds and changes nothing inside them, so the two leading
// spaces that indent sub-lines in some tips reach the screen as written. An empty list gives an
// empty string. The pieces are std::string rather than const char* so that plain literals and
// lines assembled with + can stand in the same list.
std::string lines(std::initializer_list<std::string> ls) {
    std::string out;
    for (const std::string& l : ls) {
        // The separator is written before a piece, and only once out holds something, so no line
        // feed follows the last non-empty piece. The test looks at the text so far, not at the
        // position: {"a", "", "b"} gives "a", then "a\n", then "a\n\nb", keeping the blank line,
        // while {"", "a"} gives just "a" because out is still empty at the second piece. An empty
        // last piece would leave a trailing line feed, which the header rules out, so end a list
        // with real text.
        if (!out.empty()) out += '\n';
        out += l;
    }
    return out;
}

}  // namespace

// The result depends on pts alone, and within it only on the four sc_ fields read below. Each is
// formatted once up front, and all four are used in the "price" entry; the other entries read the
// same for every market.
TipEntries tip_entries(const tarsel_instruments::PointThresholds& pts) {
    // These hold the number only: the literals around them supply the unit and the plus sign. With
    // touch as "2" and arm as "5", the tip reads "A touch = price within 2pts after being 5+ pts
    // away;". Being std::string, they also let + join them to the literals on either side.
    const std::string touch = points_text(pts.sc_touch);
    const std::string arm = points_text(pts.sc_arm);
    const std::string reject = points_text(pts.sc_reject);
    // Named brk because break is a C++ keyword.
    const std::string brk = points_text(pts.sc_break);
    // Each entry pairs a lookup key with its text, and the entry order is the display order, so a
    // new tip goes where its widget appears. Figures other than the four thresholds, such as the
    // 20min window or the 25 matches, are plain wording here and must be edited by hand when the
    // rule they describe changes. The texts contain bare < and & characters, as in "z < -2", so
    // anything rendering them as HTML has to escape them first. In "eod" the first literal is
    // wrapped in std::string because two char pointers cannot be added.
    return {
        {"strip", lines({"FLOW DESK header — the desk's vitals in one line.",
                         "● green = bridge connected and the book is fresh.",
                         "LV: where the GEX levels come from right now —",
                         "  TARSEL = the main terminal's live levels (best),",
                         "  OWN = this window recomputed them (TARSEL closed),",
                         "  STALE = no honest source; the barrier board greys out.",
                         "VRP2 = implied vol vs a PROPER vol forecast (HAR),",
                         "not vs raw trailing vol. VPIN%= toxicity percentile."})},
        {"read", lines({"DESK READ — one plain-English sentence: the strongest thing",
                        "the microstructure/flow/vol stack is saying right now.",
                        "Grey topics are still COLLECTING evidence (not yet trusted)."})},
        {"follow", lines({"AUTO-FOLLOW — the charts slide with the newest data so you",
                          "never have to scroll. Your zoom WIDTH is kept; only the",
                          "window moves. Grabbing/zooming a chart pauses follow (so",
                          "you can inspect history); click this button or press A to",
                          "re-arm. R = fit everything and re-arm follow."})},
        {"ofi", lines({"INTEGRATED OFI (order-flow imbalance) — the academic upgrade",
                       "of a book-imbalance number (Cont, Kukanov & Stoikov 2014;",
                       "Cont, Cucuringu & Zhang 2023). Every add/pull/fill across the top 10 levels",
                       "of BOTH sides, netted and normalized by book depth.",
                       "z > +2 = buy-side pressure building; z < -2 = sell-side.",
                       "ORANGE curve = microprice premium: last trade vs the size-",
                       "weighted fair price. Premium > 0 with OFI falling = stretched.",
                       "Computed from replace-snapshots (~20Hz), labeled honestly —",
                       "this is a research instrument until its ledger proves skill."})},
        {"vpin", lines({"VPIN — flow toxicity on a VOLUME clock (Easley, López de Prado &",
                        "O'Hara 2012). Buckets of equal volume; |buy - sell| / V",
                        "averaged over 50 buckets, using the bridge's TRUE buy/sell",
                        "split (no guessing). High VPIN = one side is persistently",
                        "informed/aggressive — liquidity providers widen or leave,",
                        "moves get slippery. Dashed line = today's p95.",
                        "Known critique (Andersen & Bondarenko): much of VPIN is trading",
                        "intensity itself — that's why it has a ledger, not a halo.",
                        "GREEN/RED curves = Hawkes burst z per side: how self-exciting",
                        "the tape is vs its 15-min baseline (MoM approximation)."})},
        {"price", lines({"Price with the BARRIER lines (call wall red, put wall green,",
                         "flip amber, HVL cyan). Markers on the chart:",
                         "  amber ○ = level just TOUCHED (verdict pending),",
                         "  green ○ = the level HELD (price backed away),",
                         "  red ✕ = the level BROKE (price went through).",
                         "A touch = price within " + touch + "pts after being " + arm + "+ pts away;",
                         "HELD = " + reject + "pts back away, BROKE = " + brk + "pts through, 20min window.",
                         "The odds for each line live in the BARRIER BOARD dock →"})},
        {"lam", lines({"KYLE-λ FRAGILITY — how many points 100 contracts of net",
                       "aggression move price right now (rolling regression on TRUE",
                       "buy/sell 15s bars). HIGH λ (red) = thin tape: moves EXTEND,",
                       "chasing is expensive, stops slip. LOW λ (green) = deep tape:",
                       "the book absorbs, fades have backing. %ile vs today."})},
        {"spread", "Top-of-book spread + size imbalance (bid share of top size)."},
        {"micro", lines({"MICROPRICE — the size-weighted fair price (where the top of",
                         "book says price SHOULD print). PREMIUM = last - fair:",
                         "positive = trading rich (buyers paying up), negative = cheap.",
                         "Weighted-mid variant of Stoikov's micro-price (v1)."})},
        {"book", "Assembled ladder health: live levels in the book + book age."},
        {"sweep", lines({"Last SWEEP + the REFILL verdict (queue-reactive intuition):",
                         "FAST refill (≤20s) = the level is DEFENDED — absorption, fade",
                         "context. SLOW (>60s) = a vacuum — continuation context.",
                         "Thresholds frozen at registration; the ledger grades it."})},
        {"vpinrow", "VPIN + bucket size V (frozen for the day once calibrated)."},
        {"hawkes", lines({"Tape self-excitation per side (MoM approx). ENDO near 1 =",
                          "reflexive tape (activity breeding activity — cascade risk);",
                          "near 0 = orders arriving independently."})},
        {"barrier", lines({"BARRIER BOARD — the constructive rebuild of the magnet",
                           "verdict (2026-07-04): levels are barriers with measured",
                           "bounce-or-breach odds, NOT magnets. Odds = first-touch",
                           "reject% from YOUR forward scorecard (level_stats.json),",
                           "conditioned on the CURRENT gamma regime when the cell has",
                           "n≥15 (grey = thin sample). States: ARMED (approaching),",
                           "TOUCHED (deciding), REJECT/BREAK (verdict)."})},
        {"lastn", lines({"LAST N TIMES — 'what happened the last N times the desk",
                         "looked like this': same gamma sign, vol regime, hour block",
                         "and flow sign, matched over your own recorded state history.",
                         "Median forward move ± MAD and P(up), 30/60 min ahead.",
                         "COLLECTING = fewer than 25 matches; don't lean on it."})},
        {"trust", lines({"TRUST LEDGER — every FLOW DESK signal's forward report card",
                         "(the magnet report-card discipline, applied to everything).",
                         "skill = hit% minus a mirror control. Flags: COLLECTING =",
                         "not enough episodes; IMPLAUSIBLE = |skill|>15pp (too good —",
                         "suspect the measurement); UNSTABLE = sign flips week to week.",
                         "Nothing here colors up until its floors pass."})},
        {"eod", lines({std::string("EOD FLOW CALL — ") + CLOSE_FLOW_STUDY + ":",
                       "gamma hedging + leveraged-ETF rebalance make the LAST 30 MIN",
                       "continue the day in NEGATIVE gamma and fade it in POSITIVE.",
                       "Inert before 15:00 ET by design. LETF $ = the mechanical",
                       "close rebalance estimate (range — AUM/timing are estimates)."})},
        {"systematic", lines({"SYSTEMATIC FLOWS — model ESTIMATES (ranges, not truth):",
                              "CTA z = multi-lookback trend score (what trend-followers",
                              "likely hold). VOL-CTL = the re-lever/de-lever $ pressure",
                              "from vol-target funds after yesterday's vol change."})},
        {"fixed", lines({"FIXED-STRIKE VOL — the vol desk's tell. IV at the SAME",
                         "strikes vs the 09:30 open: price at new LOWS while fixed-",
                         "strike vol is flat/lower = downside urgency FADING (fade",
                         "fuel); vol FIRMING on lows = real fear, respect the move.",
                         "Heat row: red = that strike's vol is UP vs open."})},
        {"svb", lines({"SPOT-VOL BETA — rolling d(IV)/d(lnS). Deep negative is normal",
                       "(vol up when price down). FLIP (beta>0, |t|>2) = vol rising",
                       "WITH price — mechanical, hedging-driven tape; fragile."})},
        {"har", lines({"HAR-RV (Corsi 2009) — a real vol forecast from your own 1-min",
                       "bars. VRP2 = ATM IV minus this forecast: positive = options",
                       "expensive vs likely realized (fade-friendly), negative = vol",
                       "underpriced (respect range expansion). WARMING until 40",
                       "sessions accrue."})},
        {"guide", lines({"GUIDE — the whole desk explained in plain English, one",
                         "screen. Press F1 (or click) to open; close with the ✕ button",
                         "top-right, Esc, or F1."})},
    };
}

const TipEntries& TIP() {
    // A function-local static is initialised on the first call, and C++ makes concurrent first
    // callers wait for that one initialisation. The thresholds are therefore read once: the
    // registry's market has to be settled before anything asks for a tip, since a later change
    // would not reach the "price" text. If building throws, the static stays uninitialised and the
    // next call tries again.
    static const TipEntries t = tip_entries(tarsel_instruments::I().pts);
    // The reference stays valid until static objects are destroyed at program exit, so callers
    // need not copy the table.
    return t;
}

// The key is matched in full: "vpin" and "vpinrow" are separate entries. A misspelt key throws
// instead of yielding an empty tooltip, so a widget wired to a missing text shows up at the first
// lookup. The std::string is spelled out because a string_view does not convert to one implicitly.
const std::string& tip(std::string_view key) { return TIP().at(std::string(key)); }

}  // namespace tarsel2_panels
