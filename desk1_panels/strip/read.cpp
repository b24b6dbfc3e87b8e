// THE READ: a few plain sentences from the live readings, each added only when its reading is
// decisive, and the FLOW DESK clause when desk 2's trust ledger lets a sensor speak.
#include <QLabel>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk1/analytics/handshake.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/strip/strip.h"
#include "deskkit/labels.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

// Desk 2's files arrive unvalidated: a missing or false value is the empty record, an object is
// itself, anything else is malformed.
const common::JsonValue& record(const common::JsonValue* v) {
    static const common::JsonValue empty(rapidjson::kObjectType);
    if (!v || !common::json_truthy(*v)) return empty;
    if (!v->IsObject()) throw std::invalid_argument("desk-2 record is not an object");
    return *v;
}

std::optional<double> number_or_none(const common::JsonValue& obj, const char* key) {
    const common::JsonValue* v = common::member(obj, key);
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsNumber()) throw std::invalid_argument(std::string(key) + " is not a number");
    return v->GetDouble();
}

bool has_flag(const common::JsonValue& cell, const char* flag) {
    const common::JsonValue* fl = common::member(cell, "flags");
    if (!fl || !common::json_truthy(*fl)) return false;
    if (!fl->IsArray()) throw std::invalid_argument("flags is not a list");
    for (const auto& f : fl->GetArray())
        if (f.IsString() && std::string_view(f.GetString(), f.GetStringLength()) == flag) return true;
    return false;
}

bool nonzero(const std::optional<double>& v) { return v && *v != 0.0; }

std::string whole(double v) { return common::shown_fixed(v, {0, false, false}); }

// The FLOW DESK sentence, empty when no part qualifies.
std::string flow_desk(const DockContext& cx) {
    const auto t2 = cx.view.t2sig;
    const common::JsonValue& sig = record(t2 && t2->sig ? t2->sig.get() : nullptr);
    const common::JsonValue& stats = record(t2 && t2->stats ? t2->stats.get() : nullptr);
    std::vector<std::string> parts;

    if (const auto tag = _ok(stats, "resil_slow")) {
        const common::JsonValue* resil = common::member(sig, "resil");
        const double age = number_or_none(sig, "resil_age_min").value_or(deskkit::NO_AGE);
        if (resil && resil->IsString() && std::string_view(resil->GetString()) == "SLOW" && age <= 20)
            parts.push_back("swept liquidity is NOT refilling \xE2\x80\x94 vacuum, continuation context" + *tag);
    }
    if (const auto tag = _ok(stats, "burst")) {
        const common::JsonValue* burst = common::member(sig, "burst");
        if (burst && common::json_truthy(*burst)) {
            if (!burst->IsString()) throw std::invalid_argument("burst is not text");
            parts.push_back(common::html_escape(std::string_view(burst->GetString(), burst->GetStringLength())) +
                            " print-burst live" + *tag);
        }
    }
    if (const auto tag = _ok(stats, "ofi")) {
        const double z = number_or_none(sig, "ofi_z").value_or(0.0);
        if (std::fabs(z) >= 2) parts.push_back("book pressure z " + common::format_fixed(z, {1, true, false}) + *tag);
    }
    if (parts.empty()) return {};
    std::string s = std::string("<span style='color:") + palette::SKY + "'>FLOW DESK:</span> ";
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "; " : "") + parts[i];
    return s + ".";
}

// The share THE READ now shows is the one the strip shows: a new one redraws the strip at once,
// so no frame holds two figures.
void show_read_em(const DockContext& cx, StripState& strip, std::optional<double> used) {
    if (used == strip.read_em_used) return;
    strip.read_em_used = used;
    // The readout's row follows the strip's figure: the read's caller redraws it (em_row_follows).
    if (strip.strip) _update_strip(cx, strip, cx.view.last_close, true);
}

// THE READ's sentences as they fit its lines, led by the stale feed while it is stale (every
// reading after it is held from before); em_at: the range-used sentence among them, if any.
void show_read(const DockContext& cx, StripState& strip, std::vector<std::string> out, std::optional<std::size_t> em_at) {
    // A stale feed leads: every reading after it is held from before.
    if (strip.stale.since) {
        out.insert(out.begin(), "<b>" + strip.stale.lead() + "</b>");
        if (em_at) ++*em_at;
    }
    const bool was_held = strip.read_held;
    strip.read_held = strip.stale.since.has_value();
    if (!strip.read_lbl) throw std::logic_error("no read label");
    if (out.empty()) {
        // Back from a stale feed with nothing to say: the waiting line, never the stale one.
        if (was_held) {
            deskkit::set_steady_fitting(*strip.read_lbl, READ_WAITING, {}, "&nbsp; ");
            show_read_em(cx, strip, std::nullopt);
        }
        return;
    }
    const std::string head = std::string("<span style='color:") + palette::SUBTLE + "'>THE READ \xC2\xB7</span> ";
    std::vector<QString> sentences;
    for (const std::string& s : out) sentences.push_back(QString::fromStdString(s));
    // In their order of weight: what does not fit in the read's lines is left out whole.
    const std::size_t shown = deskkit::set_steady_fitting(*strip.read_lbl, QString::fromStdString(head), sentences, "&nbsp; ");
    show_read_em(cx, strip, em_at && *em_at < shown ? strip.em_used : std::nullopt);
}

}  // namespace

std::optional<std::string> _ok(const common::JsonValue& stats, const std::string& cell, int hard_n) {
    const common::JsonValue& s = record(common::member(stats, cell));
    const std::optional<double> sk = number_or_none(s, "skill_pp");
    if (!sk || has_flag(s, "IMPLAUSIBLE") || has_flag(s, "UNSTABLE")) return std::nullopt;
    const common::JsonValue* nv = common::member(s, "n");
    if (nv && !nv->IsNumber()) throw std::invalid_argument("n is not a number");
    const double n = nv ? nv->GetDouble() : 0.0;
    if (n >= hard_n && *sk >= 3) return std::string();
    if (n >= 15 && n < hard_n && *sk >= 10) return std::string(" (collecting)");
    return std::nullopt;
}

void _update_read(const DockContext& cx, double px, const GammaLevels& L, const LiveAnalytics* lv_in, StripState& strip,
                  const AlertState& alerts) {
    try {
        static const LiveAnalytics no_lv;
        const LiveAnalytics& lv = lv_in ? *lv_in : no_lv;
        // An empty levels record (the window's stand-in before the first frame) has no regime.
        const bool have_levels = L.nq_spot != 0.0 || !L.strikes.empty() || L.near_cw || L.near_pw || L.call_wall ||
                                 L.put_wall || L.flip;
        std::vector<std::string> out;

        if (have_levels && L.regime == "POSITIVE")
            out.push_back("Dealers are <b>absorbing</b> moves \xE2\x80\x94 chop is likely; fading stretched pushes into walls is the play.");
        else if (have_levels && L.regime == "NEGATIVE")
            out.push_back("Dealers are <b>amplifying</b> moves \xE2\x80\x94 trends can run; don't step in front of momentum.");

        // The strip's own reading of the used move: the two never show two numbers for one thing.
        std::optional<std::size_t> em_at;
        if (nonzero(strip.em_anchor) && nonzero(strip.em_day) && strip.em_used && px != 0.0) {
            const double anchor = *strip.em_anchor, em = *strip.em_day;
            const double used = *strip.em_used;
            em_at = out.size();
            if (used >= 1.0)
                out.push_back("Price is <b>past today's expected range</b> (" + whole(used * 100) + "% used, " +
                              (px > anchor ? "above" : "below") + " " + common::format_fixed(anchor, {0, false, true}) +
                              ") \xE2\x80\x94 statistically stretched.");
            else
                out.push_back("Price has used <b>" + whole(used * 100) + "%</b> of the range options priced in for today (\xC2\xB1" +
                              common::format_fixed(em, {0, false, true}) + " pts).");
        }

        if (nonzero(L.atm_iv) && nonzero(lv.rv.opt())) {
            const double vrp = *lv.rv / *L.atm_iv;
            const std::string v2 = common::format_fixed(vrp, {2, false, false});
            if (vrp <= 0.9)
                out.push_back("The tape is moving <b>less</b> than options expected (VRP " + v2 + ") \xE2\x80\x94 favors mean-reversion.");
            else if (vrp >= 1.2)
                out.push_back("The tape is moving <b>more</b> than options expected (VRP " + v2 +
                              ") \xE2\x80\x94 breakouts are real, careful fading.");
        }

        {
            const double lean = L.flow_lean.value_or(0.0);
            const double obi = lv.book.obi.opt().value_or(0.0);
            const auto& net = lv.tide_net.opt();
            std::vector<std::string> clauses;
            if (std::fabs(lean) > 0.3)
                clauses.push_back(std::string("dealer hedging is a net ") + (lean > 0 ? "<b>tailwind up</b>" : "<b>weight down</b>"));
            if (std::fabs(obi) > 0.2)
                clauses.push_back(std::string("the resting book leans ") + (obi > 0 ? "<b>bid</b>" : "<b>offered</b>"));
            if (net && std::fabs(*net) > 25)
                clauses.push_back(std::string("option flow is forcing dealers to ") + (*net > 0 ? "<b>buy</b>" : "<b>sell</b>"));
            if (!clauses.empty()) {
                std::string s = "Right now ";
                for (std::size_t i = 0; i < clauses.size(); ++i) s += (i ? " and " : "") + clauses[i];
                out.push_back(s + ".");
            }
        }

        if (L.skew_bias >= 0.75)
            out.push_back("Options are paying up for <b>crash protection</b> \xE2\x80\x94 fear is elevated.");
        else if (L.skew_bias <= -0.75)
            out.push_back("Options are chasing <b>upside</b> \xE2\x80\x94 greed is elevated.");

        if (strip.open_type && strip.open_type->rfind("DRIVE", 0) == 0)
            out.push_back("The open was a <b>DRIVE</b> \xE2\x80\x94 trend-day odds elevated; fading is fighting the day type.");
        else if (strip.open_type && *strip.open_type == "BALANCE")
            out.push_back("The open <b>balanced</b> inside the overnight range \xE2\x80\x94 rotation day favored; edges are fadeable.");

        if (alerts.vanna_lbl && !alerts.vanna_lbl->isHidden())
            out.push_back("<b>VANNA CRUSH is live</b> \xE2\x80\x94 vol is deflating with dealers positioned as forced buyers.");

        try {
            if (std::string fd = flow_desk(cx); !fd.empty()) out.push_back(std::move(fd));
        } catch (...) {
        }

        show_read(cx, strip, std::move(out), em_at);
    } catch (...) {
    }
}

}  // namespace tarsel_panels
