#include <cmath>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/frame/frame.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/trust/trust_cell.h"
#include "desk2_panels/build/row_text.h"

namespace tarsel2_panels {

bool _earning(const ReadView& desk_read, const char* cell, bool fallback) {
    if (!desk_read.trust_stats || !*desk_read.trust_stats) return fallback;
    const TrustCell c = trust_cell(**desk_read.trust_stats, cell);
    if (!graded(c)) return fallback;
    return *c.skill_pp >= 0.0;
}

namespace {

constexpr const char* NOTHING_LOUD = "nothing loud — instruments collecting; hover any row to learn what it watches";

std::string read_text(const ReadView& desk_read) {
    const FlowDeskState& s = desk_read.state;
    std::vector<std::string> bits;
    // Rows that wait for the ledger come first: nothing the desk reads is being kept.
    if (!s.ledger.empty()) bits.push_back(common::html_escape(s.ledger));
    if (s.ofi_z && std::fabs(*s.ofi_z) >= 2.0 && _earning(desk_read, "ofi"))
        bits.push_back(std::string("order flow is pressing ") + (*s.ofi_z > 0 ? "UP" : "DOWN") + " (OFI z " +
                       common::shown_spec(*s.ofi_z, "+.1f") + ")");
    if (s.vpin_pctl && *s.vpin_pctl >= 90.0 && _earning(desk_read, "vpin"))
        bits.push_back("tape toxicity is extreme (VPIN p" + common::shown_spec(*s.vpin_pctl, ".0f") +
                       ") — liquidity gets thin, moves slip");
    if (s.firming == "FIRM_ON_LOWS")
        bits.emplace_back("fixed-strike vol is FIRMING on the lows — real fear, respect downside");
    else if (s.firming == "SOFT_ON_LOWS")
        bits.emplace_back("price made lows but fixed-strike vol went SOFT — urgency fading");
    if (s.svb_flip.value_or(false)) bits.emplace_back("spot-vol beta FLIPPED positive — hedging-driven tape, fragile");
    if (s.eod && s.eod->active && s.eod->dir != 0)
        bits.push_back("EOD flow call: " + common::html_escape(s.eod->mode) + " — last 30min leans " +
                       (s.eod->dir > 0 ? "UP" : "DOWN") + " (conf " + common::shown_spec(s.eod->conf, ".2f") + ")");
    // The board's line comes from outside text: shown as written, never as markup.
    if (s.bar_line && !s.bar_line->empty()) bits.push_back(common::html_escape(*s.bar_line));
    // A stale feed leads, and nothing held from it is called quiet.
    if (s.stale.since) bits.insert(bits.begin(), s.stale.lead());
    if (bits.empty()) bits.emplace_back(NOTHING_LOUD);

    std::string text = "DESK READ · ";
    for (std::size_t i = 0; i < bits.size() && i < 3; ++i) {
        if (i) text += "  ·  ";
        text += bits[i];
    }
    return text;
}

void update_read_impl(ReadView desk_read) {
    if (!desk_read.frame.read) throw std::logic_error("no read line");
    // One height while the desk runs: the plots under the line never move for it.
    put_steady(desk_read.frame.read, read_text(desk_read), false);
}

}  // namespace

void update_read(ReadView desk_read) { _safe(update_read_impl)(desk_read); }

void reserve_read(FrameHandles& frame) {
    if (!frame.read) throw std::logic_error("no read line");
    // The longest reads the desk writes: its three longest clauses, and the board's longest line
    // behind two more.
    const std::optional<std::shared_ptr<const tarsel2::TrustStats>> no_stats;
    FlowDeskState loud;
    loud.ofi_z = -10.2;
    loud.vpin_pctl = 100.0;
    loud.firming = "FIRM_ON_LOWS";
    loud.svb_flip = true;
    loud.eod = due_flows::EodCall{true, -1, "REVERSION", 0.88, 0.0, ""};
    loud.bar_line = "NEG gamma: if call_wall 30800 BREAKS, hedging feeds the move \u2014 continuation. History: "
                    "100% holds on first touch (n=400, NEG, recent-weighted).";
    std::vector<FlowDeskState> forms(3, loud);
    forms[1].ofi_z.reset();
    forms[1].vpin_pctl.reset();
    forms[2] = forms[1];
    forms[2].firming.reset();
    std::vector<std::string> texts;
    for (const FlowDeskState& f : forms) texts.push_back(read_text(ReadView{frame, f, no_stats}));
    reserve_forms(frame.read, texts, false);
}

}  // namespace tarsel2_panels
