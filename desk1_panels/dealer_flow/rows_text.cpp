// The readout rows' texts: fixed pieces, numbers through the desk's format specs (ties to even,
// "-0" kept) and every outside text escaped.
#include "desk1_panels/dealer_flow/rows_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/format.h"
#include "common/html.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"

namespace tarsel_panels {

namespace {

using gex_glowmap::GammaLevels;
using gex_glowmap::LiveAnalytics;

constexpr const char* POS = palette::GRN;
constexpr const char* NEG = palette::RED;
constexpr const char* NEUTRAL = palette::FG;
constexpr const char* AMBER = palette::AMB;
const std::string WARMING = std::string("<span style='color:") + palette::DIM + "'>warming up</span>";

// The name goes into the HTML as it is, so pass literals; outside text has to be escaped first.
std::string title(std::string_view name) {
    std::string s = std::string(" <span style='color:") + palette::TITLE + "'>";
    s += name;
    s += "</span>  ";
    return s;
}

std::string fmt(double v, std::string_view spec) { return common::shown_spec(v, spec); }

// Like title, this does not escape its words.
std::string grey(std::string_view words) {
    std::string s = std::string("<span style='color:") + palette::DIM + "'>";
    s += words;
    s += "</span>";
    return s;
}

// Zero gets the neutral colour, and so does a value that is not a number, since both comparisons
// fail.
const char* sign_colour(double v) { return v > 0 ? POS : v < 0 ? NEG : NEUTRAL; }

// VANNA and CHARM share their bounds and layout.
std::string greek_row(std::string_view name, std::optional<double> v, std::string_view up, std::string_view down) {
    // No value reads as warming up, while a stored 0 is a real reading and prints as flat.
    if (!v) return _dot(palette::GRY) + title(name) + WARMING;
    const std::string num = fmt(*v, "+.2f");
    // The raw value is compared, not the printed one: 0.151 prints as +0.15 and still counts as
    // up, while exactly 0.15 is flat.
    if (*v > 0.15) return _dot(palette::GRN) + title(name) + "<b style='color:" + palette::GRN + "'>" + num + "</b> " + grey(up);
    if (*v < -0.15) return _dot(palette::RED) + title(name) + "<b style='color:" + palette::RED + "'>" + num + "</b> " + grey(down);
    return _dot(palette::GRY) + title(name) + num + " " + grey("flat");
}

// " · call wall ↑3": a wall's drift over the last half hour, whole points.
std::string drift_note(std::string_view head, std::optional<double> d) {
    // Empty for a missing or zero drift, so callers can append the result without a test.
    if (!d || *d == 0.0) return {};
    // The arrow carries the sign, so the size is printed without one: -12 gives a down arrow and
    // 12.
    return std::string(head) + (*d > 0 ? "↑" : "↓") + fmt(std::fabs(*d), ".0f");
}

}  // namespace

// Dot, word colour and hint depend on the regime's exact spelling. Any other text is shown,
// escaped, with a grey dot and an ellipsis as the hint. The word colour starts as NEG, which is
// why the NEGATIVE branch does not set it.
std::string gamma_text(const GammaLevels* L, const std::function<std::string(double)>& fmt_money) {
    const std::string regime = L && !L->regime.empty() ? L->regime : "—";
    const char* word = NEG;
    const char* dot = palette::GRY;
    const char* hint = "…";
    if (regime == "POSITIVE") {
        word = POS;
        dot = palette::GRN;
        hint = "dealers dampen moves → fade the edges";
    } else if (regime == "NEGATIVE") {
        dot = palette::AMB;
        hint = "dealers amplify moves → trends run";
    }
    // A total that is not a number reads as none rather than as a "$nan" reading.
    const bool has_total = L && std::isfinite(L->total);
    // The formatter runs only for a finite total, so it never has to deal with missing levels or a
    // NaN.
    const std::string money = has_total ? fmt_money(L->total) : "—";
    return _dot(dot) + " <b style='color:" + word + "'>GAMMA " + common::html_escape(regime) + "</b> " + money +
           "/1% <span style='color:" + palette::DIM + "'>— " + hint + "</span>";
}

std::string vanna_text(const GammaLevels* L) {
    return greek_row("VANNA", L ? L->vex_n : std::nullopt, "vol ↓ → dealers BUY (rally fuel)", "vol ↓ → dealers SELL");
}

std::string charm_text(const GammaLevels* L) {
    return greek_row("CHARM", L ? L->cex_n : std::nullopt, "decay → dealer BUYING into close",
                     "decay → dealer SELLING into close");
}

std::string lean_text(const GammaLevels* L) {
    const std::string head = title("NET DEALER LEAN");
    const std::optional<double> f = L ? L->flow_lean : std::nullopt;
    if (!f) return _dot(palette::GRY) + head + WARMING;
    const char* dot = palette::GRY;
    const char* colour = NEUTRAL;
    const char* word = "· neutral";
    // Both bounds are exclusive: exactly 0.1 or -0.1 is still neutral.
    if (*f > 0.1) {
        dot = palette::GRN;
        colour = POS;
        word = "▲ supportive";
    } else if (*f < -0.1) {
        dot = palette::RED;
        colour = NEG;
        word = "▼ heavy";
    }
    return _dot(dot) + head + "<b style='color:" + colour + "'>" + fmt(*f, "+.2f") + " " + word + "</b>";
}

std::string odte_text(const GammaLevels* L) {
    const std::string head = title("0DTE GAMMA");
    // Built before the tilt is looked at, because the note also follows the "no volume data yet"
    // text.
    const std::string note =
        L && L->vol_src && *L->vol_src == "tape" ? " <span style='color:" + std::string(palette::GRY) + "'>(tape, ATM±5%)</span>" : "";
    const std::optional<double> t = L ? L->gex_tilt : std::nullopt;
    if (!t) return _dot(palette::GRY) + head + grey("no volume data yet") + note;
    const char* dot = palette::GRY;
    const char* colour = NEUTRAL;
    const char* where = "balanced";
    if (*t > 0.1) {
        dot = palette::GRN;
        colour = POS;
        where = "building ABOVE → pull up";
    } else if (*t < -0.1) {
        dot = palette::RED;
        colour = NEG;
        where = "building BELOW → pull down";
    }
    // Either wall may be missing. With drifts of -12 and 0 the row mentions the call wall alone.
    const std::string drift = drift_note(" · call wall ", L->cw_drift) + drift_note(" · put wall ", L->pw_drift);
    return _dot(dot) + head + "<b style='color:" + colour + "'>" + fmt(*t, "+.2f") +
           "</b> <span style='color:" + palette::DIM + "'>" + where + drift + "</span>" + note;
}

// The bias is a plain number, not an optional, so the row warms up only while there are no levels
// at all; a bias of 0 reads as normal. Both extremes light the same amber dot, and the words tell
// fear from greed.
std::string skew_text(const GammaLevels* L) {
    const std::string head = title("SKEW");
    if (!L) return _dot(palette::GRY) + head + WARMING;
    const double s = L->skew_bias;
    const std::string num = fmt(s, "+.1f");
    // Inclusive, unlike the greek rows: exactly 0.75 already counts as fear.
    if (s >= 0.75) return _dot(palette::AMB) + head + "<b style='color:" + palette::AMB + "'>" + num + "σ puts BID — fear</b>";
    if (s <= -0.75) return _dot(palette::AMB) + head + "<b style='color:" + palette::AMB + "'>" + num + "σ calls chased — greed</b>";
    return _dot(palette::GRY) + head + num + "σ " + grey("normal");
}

// The two sides are not treated alike: backwardation from 0.015 up turns the dot amber, while
// contango from -0.015 down keeps it grey because it is the calm state.
std::string term_text(const GammaLevels* L) {
    const std::string head = title("IV TERM");
    const std::optional<double> k = L ? L->term_slope : std::nullopt;
    if (!k) return _dot(palette::GRY) + head + WARMING;
    const std::string num = fmt(*k, "+.3f");
    if (*k >= 0.015) return _dot(palette::AMB) + head + "<b style='color:" + palette::AMB + "'>" + num + " BACKWARDATION — stress</b>";
    if (*k <= -0.015) return _dot(palette::GRY) + head + num + " " + grey("contango — calm");
    return _dot(palette::GRY) + head + num + " " + grey("flat");
}

// Shows how much of the day's expected move is used up. The caller may pass the share in shown,
// which then wins over the one computed here, so that this row and the strip agree.
std::string em_text(std::optional<double> anchor, std::optional<double> em, std::optional<double> px,
                    const std::optional<EmFrozen>& frozen, std::optional<double> shown) {
    const std::string head = std::string(" <span style='color:") + palette::TITLE + "'>EXPECTED MOVE</span>  ";
    const auto set = [](std::optional<double> v) { return v && *v != 0.0; };
    // An expected move of 0 would be a division by zero below, so 0 counts as missing here. All
    // three values are required even when shown is given.
    if (!set(anchor) || !set(em) || !set(px)) return _dot(palette::GRY) + head + grey("needs ATM IV");
    // Example: anchor 30612, move 444 and price 30140 give 472 / 444 = 1.06, printed as 106% in
    // red. The direction of the move does not matter.
    const double u = shown ? *shown : std::fabs(*px - *anchor) / *em;
    const char* dot = palette::GRY;
    const char* used = POS;
    // The unrounded share decides the colour: 0.996 prints as 100% but is still amber.
    if (u >= 1.0) {
        dot = palette::RED;
        used = NEG;
    } else if (u >= 0.8) {
        dot = palette::AMB;
        used = AMBER;
    }
    // The thousands separator is part of the format: 30612 prints as 30,612.
    std::string basis = "(from " + fmt(*anchor, ",.0f");
    // An opening IV of 0 is what is stored when there was none: no "@ 0% open IV".
    if (frozen && frozen->iv != 0.0) basis += " @ " + fmt(frozen->iv * 100.0, ".0f") + "% open IV";
    basis += ")";
    return _dot(dot) + head + "±" + fmt(*em, ",.0f") + " pts <b style='color:" + used + "'>used " +
           fmt(u * 100.0, ".0f") + "%</b> " + grey(basis);
}

// Compares realized with implied volatility, both held as fractions and multiplied by 100 for
// display only.
std::string vrp_text(const LiveAnalytics* lv, const GammaLevels* L) {
    const std::string head = title("VRP");
    const std::optional<double> rv = lv ? lv->rv.opt() : std::nullopt;
    const std::optional<double> iv = L ? L->atm_iv : std::nullopt;
    // Zero counts as missing for either one; for the implied vol it would also be the divisor.
    if (!rv || *rv == 0.0 || !iv || *iv == 0.0) return _dot(palette::GRY) + head + WARMING;
    // With RV 0.33 and IV 0.25 the ratio is 1.32, an expansion. RV 0.18 gives 0.72, a compression.
    // Strictly between 0.9 and 1.2 the row reads normal.
    const double r = *rv / *iv;
    const char* dot = palette::GRY;
    const char* colour = NEUTRAL;
    const char* mode = "normal";
    if (r >= 1.2) {
        dot = palette::AMB;
        colour = AMBER;
        mode = "EXPANSION — don't fade";
    } else if (r <= 0.9) {
        dot = palette::GRN;
        colour = POS;
        mode = "compression — fades work";
    }
    return _dot(dot) + head + "<b style='color:" + colour + "'>" + fmt(r, ".2f") +
           "</b> <span style='color:" + palette::DIM + "'>" + mode + " · IV " + fmt(*iv * 100.0, ".0f") + "% RV " +
           fmt(*rv * 100.0, ".0f") + "%</span>";
}

// ---- BARRIER ----

namespace {

// One level that passed the scorecard checks. dist is the absolute distance used for ranking;
// signed_dist keeps the side, positive when the level is above the price.
struct Candidate {
    double dist = 0.0;
    std::string tag;
    double price = 0.0;
    double pct = 0.0;
    std::int64_t n = 0;
    double signed_dist = 0.0;
    // Nearest first. Two levels at the same distance are ordered by tag, so the choice does not
    // depend on the order of the table: CW goes before FLIP.
    bool before(const Candidate& o) const { return dist != o.dist ? dist < o.dist : tag < o.tag; }
};

// A member that must be an object when present; null counts as absent.
const common::JsonValue* object_member(const common::JsonValue& obj, std::string_view key) {
    // Absent and null both return nullptr, and the caller goes on without the entry. A value of
    // the wrong type throws instead; in the refresh the barrier row is guarded and keeps its
    // previous text.
    const common::JsonValue* v = common::member(obj, key);
    if (!v || v->IsNull()) return nullptr;
    if (!v->IsObject()) throw common::JsonError("scorecard entry " + std::string(key) + " is not an object");
    return v;
}

std::int64_t whole(double n, std::string_view what) {
    // Converting a double that is infinite, NaN or too large for the integer type is undefined, so
    // such values throw first. Up to 9.0e15 a double still holds every whole number exactly. A
    // fraction is cut off by the cast.
    if (!std::isfinite(n) || std::fabs(n) > 9.0e15) throw common::JsonError("scorecard count " + std::string(what) + " is not a count");
    return static_cast<std::int64_t>(n);
}

}  // namespace

// Picks the nearest scored level on either side of the price and prints how often it rejected. The
// steps are: drop levels without a price or a usable score, prefer the score of the current
// regime, keep the closest one above and below, then show the closer of the two.
std::string barrier_text(std::optional<double> last_px, const common::JsonValue* stats, const GammaLevels* L) {
    // No scorecard, a null one and an empty object all mean warming up. Any other value that is
    // not an object is an error and throws further down.
    const bool no_stats = !stats || stats->IsNull() || (stats->IsObject() && stats->ObjectEmpty());
    if (!last_px || *last_px == 0.0 || no_stats)
        return _dot(palette::GRY) + " <span style='color:" + palette::TITLE + "'>BARRIER ODDS</span>  " +
               grey("warming up — needs levels + level_stats scorecard");
    if (!stats->IsObject()) throw common::JsonError("the scorecard is not an object");
    const double ref = *last_px;
    const std::string regime = L ? L->regime : std::string();

    struct Kind {
        const char* key;
        const char* tag;
        std::optional<double> price;
    };
    // The keys must match the scorecard's member names, and the tags are what the row prints.
    // Without levels every price is empty, so the loop finds nothing and the row ends at "no
    // tracked walls in range".
    const Kind kinds[] = {
        {"call_wall", "CW", L ? L->call_wall : std::nullopt},
        {"put_wall", "PW", L ? L->put_wall : std::nullopt},
        {"flip", "FLIP", L ? L->flip : std::nullopt},
        {"hvl", "HVL", L ? std::optional<double>(L->hvl) : std::nullopt},
    };
    std::optional<Candidate> above, below;
    for (const Kind& k : kinds) {
        // An hvl of 0 arrives here as a set optional, so the zero test is what drops it.
        if (!k.price || *k.price == 0.0) continue;
        const common::JsonValue* e = object_member(*stats, k.key);
        if (!e) continue;
        const std::optional<double> n_all = common::opt_number(*e, "n");
        if (!n_all || *n_all == 0.0) continue;
        // A plain pair: g++ 12 takes a reset optional<double> for an uninitialised one.
        const std::optional<double> pct_all = common::opt_number(*e, "reject_pct");
        bool has_pct = pct_all.has_value();
        double pct = pct_all.value_or(0.0);
        std::int64_t n = whole(*n_all, "n");
        // Only time-outs so far: its 0.0 percentage grades nothing.
        const std::optional<double> rej = common::opt_number(*e, "reject"), brk = common::opt_number(*e, "brk");
        // Applies only if at least one of the two counts is present. An entry with just n and
        // reject_pct keeps its percentage.
        if ((rej || brk) && rej.value_or(0.0) + brk.value_or(0.0) == 0.0) has_pct = false;
        const common::JsonValue* by = object_member(*e, "by_regime");
        const common::JsonValue* cell = by && !regime.empty() ? object_member(*by, regime) : nullptr;
        // The overall figures stand unless this regime has enough decided cases of its own.
        if (cell) {
            const double decided = common::opt_number(*cell, "reject").value_or(0.0) +
                                   common::opt_number(*cell, "brk").value_or(0.0);
            // Eight decided touches are the minimum: 5 rejections and 3 breaks switch to the
            // regime's figures, 5 and 2 keep the overall ones. Time-outs do not count towards the
            // eight.
            if (decided >= 8.0) {
                if (const auto cp = common::opt_number(*cell, "reject_pct")) {
                    pct = *cp;
                    // The regime's percentage also brings back a level whose overall percentage
                    // was dropped above.
                    has_pct = true;
                }
                n = whole(common::get_number(*cell, "n"), "n");
            }
        }
        if (!has_pct) continue;
        // A level exactly at the price has no side and joins neither candidate.
        const double sd = *k.price - ref;
        Candidate c{std::fabs(sd), k.tag, *k.price, pct, n, sd};
        if (sd > 0) {
            if (!above || c.before(*above)) above = c;
        } else if (sd < 0) {
            if (!below || c.before(*below)) below = c;
        }
    }
    if (!above && !below)
        return _dot(palette::GRY) + " <span style='color:" + palette::TITLE + "'>BARRIER</span>  " +
               grey("no tracked walls in range");
    // On equal distances the level above wins. If below is empty, above must be set, since the
    // case with neither has already returned.
    const Candidate& c = !below || (above && above->dist <= below->dist) ? *above : *below;
    // The percentage picks the colour, but a sample under 15 overrides it. Example: 58.3% of 188
    // is neutral with a grey dot, while 80% of 14 gets the unproven colour and also a grey dot.
    const char* colour = c.pct >= 60 ? POS : c.pct >= 45 ? NEUTRAL : AMBER;
    if (c.n < 15) colour = palette::UNPROVEN;
    const char* dot = c.n >= 15 && c.pct >= 60 ? palette::GRN : c.n >= 15 && c.pct < 45 ? palette::AMB : palette::GRY;
    return _dot(dot) + " <span style='color:" + palette::TITLE + "'>BARRIER</span>  " +
           (c.signed_dist > 0 ? "▲" : "▼") + c.tag + " <b>" + fmt(c.price, ",.0f") +
           "</b><span style='color:" + palette::DIM + "'>(" + fmt(c.signed_dist, "+.0f") +
           ")</span> rej <b style='color:" + colour + "'>" + fmt(c.pct, ".0f") +
           "%</b><span style='color:" + palette::DIM + "'>·n" + std::to_string(c.n) + " " +
           common::html_escape(regime) + "</span>";
}

// ---- BOOK ----

std::string book_text(const LiveAnalytics* lv) {
    const std::string head = title("BOOK");
    // Tested before the imbalance, so a crossed book shows no bar or figure even when an imbalance
    // is stored.
    if (lv && lv->book.crossed)
        return _dot(palette::AMB) + head + "\xE2\x80\x94 <b>CROSSED</b> " + grey("best bid above best ask");
    const std::optional<double> obi = lv ? lv->book.obi.opt() : std::nullopt;
    if (!obi) return _dot(palette::GRY) + head + grey("no depth yet");
    // clamp lets a NaN through, and the cast to int below would then be undefined.
    if (!std::isfinite(*obi)) throw std::invalid_argument("book imbalance is not a number");
    // rint rounds ties to even; the bar never holds more than its 12 cells.
    const int k = static_cast<int>(std::clamp(std::rint((*obi + 1.0) / 2.0 * 12.0), 0.0, 12.0));
    std::string bar = std::string("<span style='color:") + palette::GRN + "'>";
    for (int i = 0; i < k; ++i) bar += "█";
    bar += std::string("</span><span style='color:") + palette::TRACK + "'>";
    // The empty cells start where the filled ones stop, so the bar is 12 cells wide for any
    // reading and the text after it does not shift.
    for (int i = k; i < 12; ++i) bar += "░";
    bar += "</span>";
    const char* verdict = *obi > 0.15 ? "bids stacked — support" : *obi < -0.15 ? "asks stacked — supply" : "balanced";
    const char* dot = *obi > 0.15 ? palette::GRN : *obi < -0.15 ? palette::RED : palette::GRY;
    std::string walls;
    // lv can be read without a test here, because an imbalance was found in it.
    const std::optional<double> ask = lv->book.ask_wall.opt(), bid = lv->book.bid_wall.opt();
    if (ask && *ask != 0.0) walls += " · sell wall " + fmt(*ask, ",.0f");
    if (bid && *bid != 0.0) walls += " · buy wall " + fmt(*bid, ",.0f");
    return _dot(dot) + head + bar + " <b>" + fmt(*obi, "+.2f") + "</b> <span style='color:" + palette::DIM + "'>" +
           verdict + walls + "</span>";
}

// ---- FEED ----

namespace {

// Ranks the levels for the FEED dot: "off" is milder than "warn", and "bad" is the worst. "ok" and
// any unknown word rank 0.
int severity(const std::string& level) {
    if (level == "off") return 1;
    if (level == "warn") return 2;
    if (level == "bad") return 3;
    return 0;
}

}  // namespace

std::string feed_text(const std::vector<input_audit::IntegrityChip>& chips) {
    if (chips.empty()) return _dot(palette::GRY) + title("FEED") + grey("integrity sampler warming");
    // Ties keep the first chip listed.
    const std::string* worst = &chips.front().level;
    for (const auto& c : chips)
        if (severity(c.level) > severity(*worst)) worst = &c.level;
    // Stays grey when the worst level has no colour of its own in the table.
    std::string dot = palette::GRY;
    for (const auto& [level, colour] : input_audit::CHIP_COLORS)
        if (level == *worst) dot = colour;
    return _dot(dot) + title("FEED") + input_audit::chips_html(chips, " · ");
}

std::string feed_tooltip(const std::string& help, const std::vector<input_audit::IntegrityChip>& chips) {
    // The chips are listed under the row's help text, one per line with a two-space indent, text
    // first and then its tip.
    std::string plain = help + "\n\nLIVE:\n";
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (i) plain += "\n";
        plain += "  " + chips[i].text + ": " + chips[i].tip;
    }
    // Escaped whole, then shown as rich text: pre-wrap keeps the indents, <br> the line breaks.
    const std::string esc = common::html_escape(plain);
    std::string out = "<p style='white-space:pre-wrap'>";
    for (char ch : esc) {
        if (ch == '\n') out += "<br>";
        else out += ch;
    }
    out += "</p>";
    return out;
}

// ---- TAPE Δ ----

std::string ftape_text(const std::optional<bridge_feed::TapeStats>& m1, const std::optional<bridge_feed::TapeStats>& m5) {
    // One window is enough to leave the warming text. The missing one then prints as +0 and adds
    // no extra part.
    if (!m1 && !m5) return _dot(palette::GRY) + title("TAPE Δ") + grey("tape warming up");
    const double net1 = m1 ? m1->all_net : 0.0;
    const double net5 = m5 ? m5->all_net : 0.0;
    // The dot follows the five-minute net whenever that window exists, even against the last
    // minute: +300 in one minute and -12,554 in five give a red dot.
    const double ref = m5 ? net5 : net1;
    // Differs from sign_colour at zero: a flat net is dimmed here.
    const auto colour = [](double v) { return v > 0 ? POS : v < 0 ? NEG : palette::DIM; };
    const char* dot = ref > 0 ? palette::GRN : ref < 0 ? palette::RED : palette::GRY;
    std::string extra;
    // The conversion writes a minus by itself, so a plus is added for positive counts alone; 0
    // stays bare.
    if (m5) extra += " · big " + std::string(m5->big_net > 0 ? "+" : "") + std::to_string(m5->big_net);
    if (m1) {
        const std::string pace = fmt(m1->rate_z, ".1f");
        if (m1->rate_z >= 2.0) extra += " · <b style='color:" + std::string(palette::AMB) + "'>pace " + pace + "σ</b>";
        else extra += " · pace " + pace + "σ";
    }
    return _dot(dot) + " <span style='color:" + palette::TITLE + "'>TAPE Δ</span>  1m <b style='color:" + colour(net1) +
           "'>" + fmt(net1, "+,.0f") + "</b> · 5m <b style='color:" + colour(net5) + "'>" + fmt(net5, "+,.0f") +
           "</b><span style='color:" + palette::DIM + "'> lots, every print" + extra + "</span>";
}

// ---- DEALER PRESSURE ----

namespace {

constexpr const char* GLYPHS[8] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::size_t SPARK_N = 32;
constexpr std::size_t SPARK_MIN = 4;

std::string sparkline(const TideHist& hist) {
    // Too few points to show a course; the empty result leaves the row on one line.
    if (hist.size() < SPARK_MIN) return {};
    // Keeps the newest 32 points: with 40 in the history the first 8 are skipped.
    const std::size_t from = hist.size() > SPARK_N ? hist.size() - SPARK_N : 0;
    // Starting at 1 avoids dividing by zero on an all-zero history and keeps tiny values low: a
    // peak of 0.5 reaches glyph 3, not the full block.
    double scale = 1.0;
    for (std::size_t i = from; i < hist.size(); ++i) {
        const double v = hist[i].second;
        if (!std::isfinite(v)) throw std::invalid_argument("dealer pressure history value is not a number");
        scale = std::max(scale, std::fabs(v));
    }
    std::string out = "<br>&nbsp;&nbsp;";
    for (std::size_t i = from; i < hist.size(); ++i) {
        const double v = hist[i].second;
        // Height shows size and colour shows sign. With a peak of 900, -900 gives 7.999 and so
        // glyph 7, and 400 gives 3.55 and so glyph 3. The factor just under 8 keeps the peak
        // inside the eight glyphs, and min guards the index.
        const int level = std::min(7, static_cast<int>(std::trunc(std::fabs(v) / scale * 7.999)));
        out += "<span style='color:";
        out += v > 0 ? palette::GRN : v < 0 ? palette::RED : palette::GRY;
        out += "'>";
        out += GLYPHS[level];
        out += "</span>";
    }
    return out;
}

}  // namespace

std::string tide_text(const LiveAnalytics* lv, const TideHist& hist, std::optional<std::int64_t> last_n) {
    const std::optional<double> net = lv ? lv->tide_net.opt() : std::nullopt;
    if (!net) return _dot(palette::GRY) + title("DEALER PRESSURE") + grey("option tape warming up");
    // Both bounds are exclusive, so exactly 25 or -25 is balanced. The number itself is coloured
    // by its sign alone: +10 is green next to "balanced".
    const char* word = *net > 25 ? "hedging tailwind UP" : *net < -25 ? "hedging pressure DOWN" : "balanced";
    const char* dot = *net > 25 ? palette::GRN : *net < -25 ? palette::RED : palette::GRY;
    // Only a pass that ran the flow step carries a count: "0" means an empty tape, not that.
    const std::int64_t n = lv->tide_n.opt() ? *lv->tide_n.opt() : last_n.value_or(0);
    return _dot(dot) + " <span style='color:" + palette::TITLE +
           "'>DEALER PRESSURE (5m)</span>  <b style='color:" + sign_colour(*net) + "'>" + fmt(*net, "+,.0f") +
           "Δ</b> <span style='color:" + palette::DIM + "'>" + word + " · " + std::to_string(n) + " prints</span>" +
           sparkline(hist);
}

// ---- CROSS ----

std::string cross_text(const LiveAnalytics* lv) {
    // lv is known to be set once basket is not null, which the reads further down depend on.
    const gex_glowmap::NamedNumbers* basket = lv && lv->cross ? &*lv->cross : nullptr;
    if (!basket || basket->empty())
        return _dot(palette::GRY) + title("CROSS") + grey("basket warming up (bridge v7)");
    // Fixes the printing order, whatever order the basket has. With all seven present the first
    // five are shown; GC and CL appear when earlier names are missing. Names not listed here are
    // left out.
    static constexpr const char* ORDER[] = {"ES", "YM", "RTY", "ZN", "6E", "GC", "CL"};
    std::string segs;
    int shown = 0;
    for (const char* root : ORDER) {
        if (shown == 5) break;
        const auto it = std::find_if(basket->begin(), basket->end(), [&](const auto& p) { return p.first == root; });
        if (it == basket->end()) continue;
        // Counts the entry and, except for the first one, puts the separator before it.
        if (shown++) segs += " · ";
        // Changes are fractions: 0.0088 prints as +0.88%.
        segs += std::string(root) + " <b style='color:" + sign_colour(it->second) + "'>" + fmt(it->second * 100.0, "+.2f") +
                "%</b>";
    }
    std::string head = _dot(palette::GRY), tail;
    if (const auto x = lv->x_lean.opt()) {
        // The bound of 0.0004 is a move of 0.04%. A lean of 0.001 is risk-on; exactly 0.0004 is
        // still flat. Without a lean the dot stays grey and no basket word is added.
        const char* word = *x > 0.0004 ? "▲ risk-on" : *x < -0.0004 ? "▼ risk-off" : "flat";
        head = _dot(*x > 0.0004 ? palette::GRN : *x < -0.0004 ? palette::RED : palette::GRY);
        tail = std::string(" · <span style='color:") + palette::DIM + "'>basket " + std::string(word) + "</span>";
    }
    // A total of 0 (none stored) is no reading: no "−gamma" made of missing data.
    if (lv->es_gex && *lv->es_gex) {
        const double t = (*lv->es_gex)->total;
        if (t > 0)
            tail += std::string(" · <span style='color:") + palette::TITLE +
                    "'>ES-GEX</span> <b style='color:" + palette::GRN + "'>+gamma</b>";
        else if (t < 0)
            tail += std::string(" · <span style='color:") + palette::TITLE +
                    "'>ES-GEX</span> <b style='color:" + palette::RED + "'>−gamma</b>";
    }
    if (const auto et = lv->es_tide.opt())
        tail += std::string(" · <span style='color:") + palette::TITLE +
                "'>ES-TIDE</span> <b style='color:" + std::string(*et > 0 ? POS : NEG) + "'>" + fmt(*et, "+,.0f") +
                "Δ</b>";
    // 0 means no divergence and prints nothing; otherwise the sign picks bull or bear. The name is
    // outside text and is escaped.
    if (const auto smt = lv->smt.opt(); smt && *smt != 0) {
        const std::string who = common::html_escape(lv->smt_who.opt().value_or(""));
        tail += " · <b style='color:" + std::string(*smt > 0 ? POS : NEG) + "'>SMT " + who + " " +
                (*smt > 0 ? "bull" : "bear") + "</b>";
    }
    return head + " <span style='color:" + palette::TITLE + "'>CROSS (5m)</span>  " + segs + tail;
}

}  // namespace tarsel_panels
