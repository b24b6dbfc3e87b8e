// The scorecard row: first-touch reject rates per level kind from level_stats.json, then the
// magnet's report card and the research counters. It also refreshes the THIS HOUR row first.
#include <QLabel>

#include <stdexcept>
#include <string>

#include "common/format.h"
#include "common/html.h"
#include "common/json_cache.h"
#include "desk1_panels/magnet/magnet.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

struct Kind {
    const char* key;
    const char* tag;
};
constexpr Kind KINDS[] = {{"call_wall", "CW"}, {"put_wall", "PW"}, {"hvl", "HVL"}, {"flip", "FLIP"}};

void score_text(const DockContext& cx, ScenarioState& scenario, FlowState& flow, MagnetState& magnet);

const char* reject_color(double pct) {
    if (pct >= 60.0) return palette::GRN;
    if (pct >= 45.0) return palette::FG;
    return palette::AMB;
}

}  // namespace

void _update_score(const DockContext& cx, ScenarioState& scenario, FlowState& flow, MagnetState& magnet) {
    if (!scenario.score_lbl) throw std::logic_error("no scorecard label");
    // Stamped first: the analytics pass waits a minute whether or not this refresh succeeds.
    flow.stats_t = cx.seams.clock->now();
    _update_playbook(cx, scenario);

    const auto hint = [&](const std::string& why) {
        std::string t = std::string("<span style='color:") + palette::TITLE +
                        "'>WALL STATS</span>  <span style='color:" + palette::DIM + "'>";
        t += why.empty() ? std::string("no scorecard yet \xE2\x80\x94 run reject_stats") : common::html_escape(why);
        t += "</span>";
        deskkit::set_steady_text(*scenario.score_lbl, QString::fromStdString(t));
    };
    try {
        common::load_json_cached(stats_json(cx), flow.stats);
    } catch (const std::exception& e) {
        hint(common::unreadable_text(stats_json(cx), e));  // empty for a missing file: the plain hint
        return;
    }
    // A scorecard that reads but holds no usable counts is as unreadable as a broken file.
    try {
        score_text(cx, scenario, flow, magnet);
    } catch (const common::JsonError& e) {
        hint(common::unreadable_text(stats_json(cx), e));
    }
}

namespace {

void score_text(const DockContext& cx, ScenarioState& scenario, FlowState& flow, MagnetState& magnet) {
    const common::JsonValue& st = *flow.stats;
    std::string segs;
    for (const Kind& k : KINDS) {
        const common::JsonValue* d = common::member(st, k.key);
        if (!d || json_falsy(*d)) continue;
        if (!d->IsObject()) throw common::JsonError(std::string(k.key) + " is not an object");
        const common::JsonValue* n = common::member(*d, "n");
        if (!n || json_falsy(*n)) continue;
        const common::JsonValue* r = common::member(*d, "reject_pct");
        double pct = 0.0;
        if (r) {
            if (!r->IsNumber()) throw common::JsonError(std::string(k.key) + ".reject_pct is not a number");
            pct = r->GetDouble();
        }
        if (!segs.empty()) segs += " \xC2\xB7 ";
        segs += std::string(k.tag) + " <b style='color:" + reject_color(pct) + "'>" +
                common::format_fixed(pct, {0, false, false}) + "%</b><span style='color:" + palette::DIM + "'>(" +
                json_count_text(*n, "n") + ")</span>";
    }
    std::string since;
    if (const common::JsonValue* s = common::member(st, "since")) {
        if (!s->IsString()) throw common::JsonError("since is not text");
        since = common::truncate_code_points(std::string_view(s->GetString(), s->GetStringLength()), 10);
    }

    std::string text = std::string("<span style='color:") + palette::TITLE +
                       "'>WALL STATS \xC2\xB7 first-touch reject%</span>  " + segs +
                       " <span style='color:" + palette::DIM + "'>since " + common::html_escape(since) + "</span>";
    text += _magnet_report_html(magnet, dock_dir(cx));  // the magnet's report card
    text += _research_html(cx, scenario);
    deskkit::set_steady_text(*scenario.score_lbl, QString::fromStdString(text));
}

}  // namespace

}  // namespace tarsel_panels
