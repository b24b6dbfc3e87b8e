#include <cmath>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/frame/frame.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/trust/trust_cell.h"

namespace tarsel2_panels {

bool _earning(const ReadView& t2, const char* cell, bool fallback) {
    if (!t2.trust_stats || !*t2.trust_stats) return fallback;
    const TrustCell c = trust_cell(**t2.trust_stats, cell);
    if (!graded(c)) return fallback;
    return *c.skill_pp >= 0.0;
}

namespace {

constexpr const char* NOTHING_LOUD = "nothing loud — instruments collecting; hover any row to learn what it watches";

void update_read_impl(ReadView t2) {
    const FlowDeskState& s = t2.state;
    std::vector<std::string> bits;
    // Rows that wait for the ledger come first: nothing the desk reads is being kept.
    if (!s.ledger.empty()) bits.push_back(common::html_escape(s.ledger));
    if (s.ofi_z && std::fabs(*s.ofi_z) >= 2.0 && _earning(t2, "ofi"))
        bits.push_back(std::string("order flow is pressing ") + (*s.ofi_z > 0 ? "UP" : "DOWN") + " (OFI z " +
                       common::format_spec(*s.ofi_z, "+.1f") + ")");
    if (s.vpin_pctl && *s.vpin_pctl >= 90.0 && _earning(t2, "vpin"))
        bits.push_back("tape toxicity is extreme (VPIN p" + common::format_spec(*s.vpin_pctl, ".0f") +
                       ") — liquidity gets thin, moves slip");
    if (s.firming == "FIRM_ON_LOWS")
        bits.emplace_back("fixed-strike vol is FIRMING on the lows — real fear, respect downside");
    else if (s.firming == "SOFT_ON_LOWS")
        bits.emplace_back("price made lows but fixed-strike vol went SOFT — urgency fading");
    if (s.svb_flip.value_or(false)) bits.emplace_back("spot-vol beta FLIPPED positive — hedging-driven tape, fragile");
    if (s.eod && s.eod->active && s.eod->dir != 0)
        bits.push_back("EOD flow call: " + common::html_escape(s.eod->mode) + " — last 30min leans " +
                       (s.eod->dir > 0 ? "UP" : "DOWN") + " (conf " + common::format_spec(s.eod->conf, ".2f") + ")");
    // The board's line comes from outside text: shown as written, never as markup.
    if (s.bar_line && !s.bar_line->empty()) bits.push_back(common::html_escape(*s.bar_line));
    if (bits.empty()) bits.emplace_back(NOTHING_LOUD);

    std::string text = "DESK READ · ";
    for (std::size_t i = 0; i < bits.size() && i < 3; ++i) {
        if (i) text += "  ·  ";
        text += bits[i];
    }
    if (!t2.frame.read) throw std::logic_error("no read line");
    t2.frame.read->setText(QString::fromStdString(text));
}

}  // namespace

void update_read(ReadView t2) { _safe(update_read_impl)(t2); }

}  // namespace tarsel2_panels
