#include <map>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/frame/frame.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"
#include "deskkit/labels.h"
#include "deskkit/parts.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

namespace {

// Its one breakable space is the only place the wrapped strip may break: a chip never splits.
constexpr const char* SEP = "&nbsp;&nbsp;·&nbsp; ";

std::string span(const char* color, const std::string& text) {
    return std::string("<span style='color:") + color + "'>" + text + "</span>";
}

int rank(const std::string& level) {
    if (level == "off") return 1;
    if (level == "warn") return 2;
    if (level == "bad") return 3;
    return 0;
}

const char* level_color(const std::string& level) {
    if (level == "ok") return GRN;
    if (level == "warn") return AMB;
    if (level == "bad") return RED;
    return GRY;
}

const char* source_color(const std::string& src) {
    if (src == "TARSEL") return GRN;
    if (src == "OWN") return AMB;
    return GRY;
}

// The ledger's warning, only while rows wait for it; the read line carries its words.
std::string ledger_part(const FlowDeskState& s) {
    if (s.ledger.empty()) return {};
    const std::string& why = s.ledger_reason;
    return span(AMB, "LEDGER ⚠ " + std::to_string(s.ledger_queued) + " queued" +
                         (why.empty() || why == "busy" ? "" : " — " + common::html_escape(why)));
}

// The worker's stages as the trader knows them.
std::string stage_names(const std::vector<std::string>& keys) {
    static const std::map<std::string, std::string> NAMES = {{"1", "1s"},      {"5", "vol"},     {"15", "bars"},
                                                            {"20", "status"}, {"60", "minute"}, {"300", "trust"}};
    std::string names;
    for (const std::string& key : keys) {
        const auto it = NAMES.find(key);
        names += (names.empty() ? "" : ", ") + (it != NAMES.end() ? it->second : common::html_escape(key));
    }
    return names;
}

// The worker's stages that keep failing.
std::string failing_part(const FlowDeskState& s) {
    if (s.failing.empty()) return {};
    return span(RED, "STAGE ⚠ " + stage_names(s.failing));
}

// A stage still running at 30 s or twice its period, shown the same way until it ends.
std::string slow_part(const FlowDeskState& s) {
    if (s.slow.empty()) return {};
    return span(RED, "STAGE ⚠ " + stage_names(s.slow) + " slow");
}

// Escaped and pre-formatted: a chip's text never turns into markup, and the lines and indents
// show as written.
void set_chip_tooltip(QLabel& strip, const std::vector<input_audit::IntegrityChip>& integ) {
    try {
        std::string t = tip("strip") + "\n\nFEED INTEGRITY (live):\n";
        for (std::size_t i = 0; i < integ.size(); ++i) {
            if (i) t += "\n";
            t += "  " + integ[i].text + ": " + integ[i].tip;
        }
        strip.setToolTip("<p style='white-space:pre'>" + QString::fromStdString(t).toHtmlEscaped() + "</p>");
    } catch (...) {
    }
}

void update_strip_impl(StripView strip, const tarsel2::StripPayload& d) {
    FlowDeskState& s = strip.state;
    s.connected = d.connected;
    s.px = d.px;
    s.book_age = d.book_age;
    s.book_n = d.book_n;
    s.vpin_pctl = d.vpin_pctl;
    s.integ = d.integ;
    s.tide_cum = d.tide_cum;
    s.tide_n = d.tide_n;
    s.ledger = d.ledger;
    s.ledger_queued = d.ledger_queued;
    s.ledger_reason = d.ledger_reason;
    s.failing = d.failing;
    s.slow = d.slow;

    const bool live = deskkit::feed_live(s.connected.value_or(false), s.book_age);
    const bool was_stale = s.stale.since.has_value();
    const bool stale = s.stale.update(live, s.book_age, strip.clock->now());
    const std::string dot = _dot(live ? GRN : RED);

    // A source present but null shows as STALE.
    const std::string lv_src = s.lv_src.value_or("STALE");
    const std::string reg = s.regime && !s.regime->empty() ? *s.regime : "?";
    const char* reg_color = reg.rfind("POS", 0) == 0 ? GRN : reg.rfind("NEG", 0) == 0 ? RED : GRY;

    std::string integ_part;
    const std::vector<input_audit::IntegrityChip>& integ = *s.integ;
    if (!integ.empty()) {
        const input_audit::IntegrityChip* worst = &integ.front();
        for (const auto& c : integ)
            if (rank(c.level) > rank(worst->level)) worst = &c;
        const bool fine = worst->level == "ok" || worst->level == "off";
        integ_part = span(level_color(worst->level), std::string("INTEG ") + (fine ? "✓" : "⚠"));
        if (strip.frame.strip) set_chip_tooltip(*strip.frame.strip, integ);
    }

    std::vector<std::string> parts;
    parts.push_back(dot + " <b>FLOW DESK</b>");
    // A price from a stale feed is held, not live: greyed until the feed comes back.
    parts.push_back(stale ? span(GRY, strip.market().px(s.px)) : strip.market().px(s.px));
    parts.push_back("book " + _f(s.book_age, 1) + "s · " + std::to_string(s.book_n.value_or(0)) + " lvls");
    parts.push_back(span(source_color(lv_src), "LV:" + common::html_escape(lv_src)));
    parts.push_back(span(reg_color, common::html_escape(common::truncate_code_points(reg, 3)) + " γ"));
    parts.push_back(s.vrp2 ? "VRP2 " + common::shown_spec(*s.vrp2 * 100.0, "+.1f") + "vp" : "VRP2 —");
    parts.push_back(s.vpin_pctl ? "VPIN p" + common::shown_spec(*s.vpin_pctl, ".0f") : "VPIN —");
    parts.push_back(s.tide_cum ? "TIDE Σ " + common::shown_spec(*s.tide_cum, "+,.0f") : "TIDE —");
    if (!integ_part.empty()) parts.push_back(integ_part);
    if (const std::string warn = ledger_part(s); !warn.empty()) parts.push_back(warn);
    if (const std::string warn = failing_part(s); !warn.empty()) parts.push_back(warn);
    if (const std::string warn = slow_part(s); !warn.empty()) parts.push_back(warn);
    parts.push_back(common::local_hms(strip.clock->now()));

    const std::string text = deskkit::join_parts(parts, SEP);
    if (!strip.frame.strip) throw std::logic_error("no strip");
    strip.frame.strip->setText(QString::fromStdString(text));
    // The read line leads with the feed's state: changed here, it is said at once.
    if (stale != was_stale || stale) update_read(ReadView{strip.frame, strip.state, strip.trust_stats});
}

}  // namespace

void update_strip(StripView strip, const tarsel2::StripPayload& d) { _safe(update_strip_impl)(strip, d); }

}  // namespace tarsel2_panels
