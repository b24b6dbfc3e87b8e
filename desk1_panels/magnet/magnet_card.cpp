// The magnet's report card (magnet_stats.json, written by the outside magnet scorer) as the
// MAGNET line of the scorecard label.
#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "common/json.h"
#include "common/json_cache.h"
#include "desk1_panels/magnet/magnet.h"
#include "registry/data_files.h"

namespace tarsel_panels {

namespace {

using common::JsonValue;

// The exception ends in _magnet_report_html, so one field of the wrong type drops the whole MAGNET
// line, not just its own part.
[[noreturn]] void bad(std::string_view key, std::string_view what) {
    throw common::JsonError("magnet card: \"" + std::string(key) + "\" " + std::string(what));
}

// An object member that tests false counts as missing; another non-object fails.
const JsonValue* sub_object(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = common::member(obj, key);
    if (!v || !common::json_truthy(*v)) return nullptr;
    if (!v->IsObject()) bad(key, "is not an object");
    return v;
}

// A number that may be absent (missing or null); any other type fails.
const JsonValue* opt_num(const JsonValue* obj, std::string_view key) {
    // A null object is accepted, so render can ask for fields of a missing "all" without testing
    // it first.
    const JsonValue* v = obj ? common::member(*obj, key) : nullptr;
    if (!v || v->IsNull()) return nullptr;
    if (!v->IsNumber()) bad(key, "is not a number");
    return v;
}

// A count as the file stores it: an integer as its digits, else the shortest decimal form.
std::string as_stored(const JsonValue& v) {
    if (v.IsInt64()) return std::to_string(v.GetInt64());
    // Reached only by integers too large for a signed 64-bit value.
    if (v.IsUint64()) return std::to_string(v.GetUint64());
    return common::shortest_repr(v.GetDouble());
}

std::string signed_whole(double v) { return common::format_fixed(v, {0, true, false}); }

// Builds the fragment from the parsed card. The output is put together only after the fields are
// read and checked, so a failure never leaves half a line.
std::string render(const JsonValue& rec) {
    const JsonValue* a = sub_object(rec, "all");
    const JsonValue* nv = opt_num(a, "n");
    // No "all" object, no count or a count of zero all mean nothing to show, whatever the regime
    // cells hold.
    if (!nv || nv->GetDouble() == 0.0) return "";
    const double n = nv->GetDouble();
    const std::string ns = as_stored(*nv);
    const JsonValue* sk = opt_num(a, "skill_pp");
    const JsonValue* bsk = opt_num(a, "band_skill_pp");

    std::string color, verdict;
    // The order of the tests matters: below 50 the result is unproven whatever the skill. A skill
    // of -4 gets the plain colour at n=80 and the warning at n=120; a skill of 12 is highlighted
    // from n=50 on.
    if (n < 50) {
        color = palette::UNPROVEN;
        verdict = "unproven (n=" + ns + ")";
    } else if (sk && sk->GetDouble() < 0 && n >= 100) {
        color = palette::AMB;
        verdict = "\xE2\x9A\xA0 UNTRUSTED " + signed_whole(sk->GetDouble()) + "pp (n=" + ns + ")";
    } else if (sk && sk->GetDouble() >= 10) {
        color = palette::ICE;
        verdict = "skill " + signed_whole(sk->GetDouble()) + "pp (n=" + ns + ")";
    } else {
        color = palette::FG;
        // Takes what the other branches leave: skill from 0 up to 10, negative skill with fewer
        // than 100 samples, and a missing skill, which shows as zero.
        verdict = signed_whole(sk ? sk->GetDouble() : 0.0) + "pp (n=" + ns + ")";
    }
    // Appended to whichever verdict was chosen, so a warning and a fade note can stand together.
    if (const JsonValue* fsk = opt_num(a, "fade_skill_pp"); fsk && fsk->GetDouble() >= 10 && n >= 50)
        verdict += " \xC2\xB7 FADE " + signed_whole(fsk->GetDouble()) + "pp";

    std::vector<std::string> pieces;
    if (const JsonValue* br = sub_object(rec, "by_regime")) {
        // Pointers into the parsed document, sorted without copying the members; the document must
        // stay alive and unchanged until the loop ends.
        std::vector<const JsonValue::Member*> cells;
        for (auto it = br->MemberBegin(); it != br->MemberEnd(); ++it) cells.push_back(&*it);
        // By character code: UTF-8 byte order is code point order.
        std::stable_sort(cells.begin(), cells.end(), [](const auto* x, const auto* y) {
            return std::string_view(x->name.GetString(), x->name.GetStringLength()) <
                   std::string_view(y->name.GetString(), y->name.GetStringLength());
        });
        for (const auto* m : cells) {
            const std::string label(m->name.GetString(), m->name.GetStringLength());
            // The type checks come before the size test, so a malformed cell fails the card even
            // if it would have been skipped as too small.
            if (!m->value.IsObject()) bad(label, "is not an object");
            const JsonValue* cn = common::member(m->value, "n");
            double cell_n = 0.0;
            if (cn) {
                if (!cn->IsNumber()) bad("n", "is not a number");
                cell_n = cn->GetDouble();
            }
            // A cell without a count keeps 0 and is skipped here too.
            if (cell_n < 5) continue;
            const JsonValue* cs = common::member(m->value, "skill_pp");
            double s = 0.0;
            if (cs && common::json_truthy(*cs)) {
                if (!cs->IsNumber()) bad("skill_pp", "is not a number");
                s = cs->GetDouble();
            }
            // Zero or missing skill is drawn red, since only values above zero are green. The
            // label is a key from the file, so it is escaped before it enters the markup.
            pieces.push_back(common::html_escape(label) + " <span style='color:" + (s > 0 ? palette::GRN : palette::RED) +
                             "'>" + signed_whole(s) + "</span>");
        }
    }

    std::string sub;
    // A missing or null substrate leaves the text empty, which hides the note at the end of the
    // line.
    if (const JsonValue* sv = common::member(rec, "substrate"); sv && !sv->IsNull()) {
        if (!sv->IsString()) bad("substrate", "is not a text");
        sub.assign(sv->GetString(), sv->GetStringLength());
    }

    std::string out = std::string("<br><span style='color:") + palette::TITLE +
                      "'>MAGNET</span> <b style='color:" + color + "'>" + verdict + "</b>";
    if (bsk)
        out += std::string(" <span style='color:") + palette::DIM + "'>band " + signed_whole(bsk->GetDouble()) +
               "pp</span>";
    if (!pieces.empty()) {
        std::string joined;
        for (const auto& p : pieces) joined += (joined.empty() ? "" : " ") + p;
        out += std::string(" <span style='color:") + palette::DIM + "'>\xC2\xB7 " + joined + "</span>";
    }
    // The note appears only when the substrate text contains "minutes"; other texts are read but
    // not shown.
    if (!sub.empty() && sub.find("minutes") != std::string::npos)
        out += " <span style='color:" + std::string(palette::GRY) + "'>[" + common::html_escape(sub) + "]</span>";
    return out;
}

}  // namespace

std::string _magnet_report_html(MagnetState& magnet, const std::filesystem::path& dir) {
    try {
        // Refreshes the cache in the panel state, the same one _compute_magnet hands to the
        // fusion. The state keeps the document alive while render holds pointers into it.
        common::load_json_cached(dir / data_files::MAGNET_STATS_JSON, magnet._mstats);
        return render(*magnet._mstats);
    } catch (...) {
        return "";
    }
}

}  // namespace tarsel_panels
