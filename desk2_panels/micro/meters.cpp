// The MICRO METERS rows: each second's engine readings graded against fixed thresholds, the
// burst and toxicity tones, and the readings the header and the desk read take from the state.
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/format.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/micro/micro.h"
#include "desk2_panels/micro/sound.h"

namespace tarsel2_panels {

namespace {

using std::optional;
using std::string;

string sgn(double x, int nd) { return common::shown_fixed(x, {nd, true, false}); }
string fix(double x, int nd) { return common::shown_fixed(x, {nd, false, false}); }
// A count shown in digits: the value's integer part.
string whole(double x) { return common::shown_fixed(std::trunc(x), {0, false, false}); }


// The percentile alone picks the colour and the verdict: 80 and above is red, 30 and below green,
// between them amber. With a reading but no percentile the dot stays amber and the verdict is left
// out.
string lam_row(const tarsel2::MetersPayload& d) {
    if (!d.lam100) return _dot(GRY) + " KYLE-λ · warming (needs ~40 bars)";
    const optional<double> p = d.lam_pctl;
    const char* dot = AMB;
    string verdict;
    if (p) {
        if (*p >= 80) {
            dot = RED;
            verdict = " · <b>THIN — moves slip</b>";
        } else if (*p <= 30) {
            dot = GRN;
            verdict = " · DEEP — book absorbs";
        } else {
            verdict = " · normal";
        }
    }
    string s = _dot(dot) + " KYLE-λ <b>" + sgn(*d.lam100, 2) + "</b> pts/100 lots";
    if (p) s += " · p" + fix(*p, 0) + " today";
    return s + verdict;
}

string spread_row(const tarsel2::MetersPayload& d) {
    // The book rule both desks share: a crossed inside market has no spread to show.
    if (d.book_flag == "CROSSED") return _dot(AMB) + " spread <b>CROSSED</b> · best bid above best ask";
    string s = _dot(d.book_flag.empty() ? GRY : AMB) + " spread " + _f(d.spread, 2);
    if (!d.book_flag.empty()) s += " <b>" + d.book_flag + "</b>";
    return s + " · top-size bid share " + _f(d.imb.value_or(0.0) * 100.0, 0) + "%";
}

string micro_row(const tarsel2::MetersPayload& d) {
    if (!d.prem) return _dot(GRY) + " MICROPRICE · warming";
    const double prem = *d.prem;
    // Exactly 0.75 is not large. Past it the dot turns orange and the sign of the premium chooses
    // the side, so the side is never named for a small premium.
    const bool large = std::fabs(prem) > 0.75;
    string s = _dot(large ? ORG : GRY) + " μPRICE prem <b>" + sgn(prem, 2) + "</b>pt (fair " + _f(d.micro, 2) + ")";
    if (large) s += prem > 0 ? " · buyers paying up" : " · sellers hitting down";
    return s;
}

// Has three forms: waiting while there is no reading and V is missing or zero, forming while V is
// known, and the full row once vpin has a value. A missing vpin_n counts as 0.
string vpin_row(const tarsel2::MetersPayload& d) {
    const int n = d.vpin_n.value_or(0);
    if (!d.vpin) {
        if (d.V && *d.V != 0.0) {
            // The bucket named is the one being filled, one past the count: with n = 3 the row
            // says "bucket 4/50".
            string s = _dot(GRY) + " VPIN forming · V=" + whole(*d.V) + " · bucket " + std::to_string(n + 1) + "/50";
            if (d.vpin_fill) s += " · fill " + fix(*d.vpin_fill * 100.0, 0) + "%";
            return s + " (shows at 5)";
        }
        return _dot(GRY) + " VPIN · waiting for bar history";
    }
    const optional<double> p = d.vpin_pctl;
    const char* dot = GRN;
    string verdict;
    if (p) {
        // Red starts at 90 here, while the tone in on_meters_impl waits for 95, so a reading of 92
        // colours the row without a sound.
        if (*p >= 90) {
            dot = RED;
            verdict = " · <b>TOXIC — expect slippage</b>";
        } else if (*p >= 70) {
            dot = AMB;
            verdict = " · getting one-sided";
        } else {
            verdict = " · two-way tape";
        }
    }
    string s = _dot(dot) + " VPIN <b>" + fix(*d.vpin, 3) + "</b>";
    if (p) s += " · p" + fix(*p, 0);
    s += " · V=" + whole(d.V.value_or(0.0));
    // The count stays in the row until 50 buckets are in: 49 shows "49/50", and 50 shows nothing.
    if (n < 50) s += " · " + std::to_string(n) + "/50";
    return s + verdict;
}

// The burst text is both the switch and the wording: empty keeps the dot grey, and "SELL" gives a
// red dot and "SELL BURST".
string hawkes_row(const tarsel2::MetersPayload& d) {
    const microflow::HawkesSnapshot& h = d.hawkes;
    if (h.empty()) return _dot(GRY) + " HAWKES · warming (15min base)";
    const string& b = h.burst;
    string s = _dot(b.empty() ? GRY : RED) + " burst z B " + _f(h.zb) + " / S " + _f(h.zs) + " · ENDO " + _f(h.endo, 2);
    if (!b.empty()) s += " · <b>" + b + " BURST — cascade risk</b>";
    return s;
}

string ofi_row(const tarsel2::MetersPayload& d) {
    if (!d.ofi_z) return _dot(GRY) + " OFI · warming";
    const double z = *d.ofi_z;
    // The limit is inclusive, so -2.0 already reads "pressing DOWN". It is the same level as the
    // ±2 dashes on the top plot; change them together.
    const bool pressing = std::fabs(z) >= 2.0;
    string s = _dot(pressing ? CYN : GRY) + " OFI z <b>" + sgn(z, 2) + "</b> (int " + _f(d.ofi_int, 3) + ")";
    // The fit part appears only with a slope, and a missing pair count then shows as a dash.
    if (d.ofi_beta)
        s += " · fit β " + common::format_exp_signed(*d.ofi_beta) + " R² " + _f(d.ofi_r2, 3) + " (n=" +
             (d.ofi_pairs ? std::to_string(*d.ofi_pairs) : string(DASH_TEXT)) + ")";
    if (pressing) s += z > 0 ? " · <b>pressing UP</b>" : " · <b>pressing DOWN</b>";
    return s;
}

string book_row(const tarsel2::MetersPayload& d) {
    return _dot(GRY) + " book " + std::to_string(d.book_n) + " lvls · age " + _f(d.book_age, 1) + "s · feed " +
           _f(d.feed_age, 1) + "s";
}

// The state chooses the dot and the gloss, and the refill time is added independently of it. A
// state outside the four names keeps the grey dot without a gloss, and an empty one shows "?".
string sweep_row(const tarsel2::MetersPayload& d) {
    const microflow::SweepSnapshot& w = d.sweep;
    if (w.empty()) return _dot(GRY) + " no sweeps yet this session";
    const string st = w.state.value_or("");
    const char* dot = GRY;
    const char* gloss = "";
    if (st == "FAST") {
        dot = GRN;
        gloss = " — defended (fade context)";
    } else if (st == "SLOW") {
        dot = RED;
        gloss = " — vacuum (continuation context)";
    } else if (st == "MID") {
        dot = AMB;
        gloss = " — in between";
    } else if (st == "UNKNOWN") {
        gloss = " — no honest baseline";
    }
    string s = _dot(dot) + " last sweep refill <b>" + (st.empty() ? string("?") : st) + "</b>";
    s += w.half ? " (" + fix(*w.half, 0) + "s)" : string(" (none in 90s)");
    s += gloss;
    if (w.age_min) s += " · " + common::shortest_repr(*w.age_min) + "min ago";
    if (w.tracking.value_or(false)) s += " · tracking…";
    return s;
}

// Copies the shared readings into the merged state, sounds the tones, then rewrites the rows. The
// copies are made even when a reading is empty, so a null replaces the previous value instead of
// leaving it standing.
void on_meters_impl(MetersView meters, const tarsel2::MetersPayload& d) {
    FlowDeskState& st = meters.state;
    st.ofi_z = d.ofi_z;
    st.vpin_pctl = d.vpin_pctl;
    st.book_n = d.book_n;

    const string& b = d.hawkes.burst;
    // The tone marks a change, so the comparison must come before the latch is overwritten. The
    // same burst in successive updates sounds once; a switch to another burst text, or a return
    // after an empty one, sounds again.
    if (!b.empty() && b != st._burst_prev) _beep("burst");
    st._burst_prev = b;
    // A missing percentile counts as not hot and clears the latch. The run 96, 97, none, 96
    // therefore sounds twice, at the first and the last reading.
    const bool hot = d.vpin_pctl && *d.vpin_pctl >= 95.0;
    if (hot && !st._vpin_hot) _beep("vpin");
    st._vpin_hot = hot;

    const MicroRows& r = meters.micro;
    put_steady(r.r_lam, lam_row(d));
    put_steady(r.r_spread, spread_row(d));
    put_steady(r.r_micro, micro_row(d));
    put_steady(r.r_vpin, vpin_row(d));
    put_steady(r.r_hawkes, hawkes_row(d));
    put_steady(r.r_ofi, ofi_row(d));
    put_steady(r.r_book, book_row(d));
    put_steady(r.r_sweep, sweep_row(d));
}

}  // namespace

void on_meters(MetersView meters, const tarsel2::MetersPayload& d) { _safe(on_meters_impl)(meters, d); }

// Runs a made-up payload through the same row functions that on_meters uses, so the reserved forms
// follow any change to the wording. A new, longer branch in a row needs values here that reach it.
void reserve_meters(const MicroRows& r) {
    // Every verdict on, with figures as wide as a live market gives them.
    tarsel2::MetersPayload d;
    d.lam100 = -10.25;
    d.lam_pctl = 100.0;
    d.spread = 10.25;
    // CROSSED would take the early return in spread_row and leave out the figures, so another flag
    // is used.
    d.book_flag = "LOCKED";
    d.imb = 1.0;
    // The minus sign also picks the longer wording, "sellers hitting down" over "buyers paying
    // up". The size is past the 0.75 limit, without which that wording would be left out.
    d.prem = -10.25;
    d.micro = 30563.25;
    d.vpin = 0.999;
    d.vpin_pctl = 100.0;
    d.V = 99999.0;
    // One short of 50 keeps the "49/50" note in the full row, and gives "bucket 50/50" in the
    // forming one.
    d.vpin_n = 49;
    d.vpin_fill = 1.0;
    d.hawkes.zb = -10.25;
    d.hawkes.zs = -10.25;
    d.hawkes.endo = 0.99;
    d.hawkes.burst = "SELL";
    // Negative and past 2.0, so the row includes "pressing DOWN", the longer of its two verdicts.
    d.ofi_z = -10.25;
    d.ofi_int = -0.123;
    d.ofi_beta = -1.2e-4;
    d.ofi_r2 = 0.999;
    d.ofi_pairs = 9999;
    d.book_n = 3000;
    d.book_age = 99.9;
    d.feed_age = 99.9;
    d.sweep.state = "SLOW";
    d.sweep.half = 88.0;
    d.sweep.age_min = 99.5;
    d.sweep.tracking = true;
    // Dropping vpin sends vpin_row into its forming branch, while V and the fill stay set so that
    // each of its figures shows.
    tarsel2::MetersPayload forming = d;
    forming.vpin.reset();
    // With half missing, this copy has "(none in 90s)" in place of the seconds, along with the
    // UNKNOWN gloss. Which form is wider depends on the font, so both are handed over.
    tarsel2::MetersPayload unknown = d;
    unknown.sweep.state = "UNKNOWN";
    unknown.sweep.half.reset();
    reserve_forms(r.r_lam, {lam_row(d)});
    reserve_forms(r.r_spread, {spread_row(d)});
    reserve_forms(r.r_micro, {micro_row(d)});
    reserve_forms(r.r_vpin, {vpin_row(d), vpin_row(forming)});
    reserve_forms(r.r_hawkes, {hawkes_row(d)});
    reserve_forms(r.r_ofi, {ofi_row(d)});
    reserve_forms(r.r_book, {book_row(d)});
    reserve_forms(r.r_sweep, {sweep_row(d), sweep_row(unknown)});
}

}  // namespace tarsel2_panels
