// The scenario map: the nearest decision levels above and below the price, under a NOW line.
#include <QLabel>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "desk1/chart/reversion.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

const char* MINUS = "\xE2\x88\x92";  // U+2212

std::string whole(double v) { return common::format_fixed(v, {0, false, true}); }

std::optional<double> inner(const gex_glowmap::Maybe<double>& v) { return v ? *v : std::nullopt; }

// "stacked: A+B+C": a long stack wraps after a "+", never inside a level's name.
std::string stacked(const std::string& tags) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t plus = tags.find('+', from);
        parts.push_back(tags.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    // U+200B ZERO WIDTH SPACE: a break point that draws nothing.
    return "stacked: " + deskkit::join_parts(parts, "+\xE2\x80\x8B");
}

std::string now_line(double px, bool pos) {
    return "<b>NOW " + whole(px) + "</b> \xC2\xB7 <b style='color:" + (pos ? palette::GRN : palette::RED) + "'>" +
           (pos ? "+" : MINUS) + "gamma</b> <span style='color:" + palette::DIM + "'>" +
           (pos ? "fades favored" : "breakouts favored") + "</span>";
}

std::string level_line(const LevelCluster& c, bool above, double px) {
    std::string text = "<br>";
    text += std::string("<span style='color:") + (above ? palette::RED : palette::GRN) + "'>" +
            (above ? "\xE2\x96\xB2 " : "\xE2\x96\xBC ");
    text += whole(c.price) + "</span> <b>" + c.tags + "</b> <span style='color:" + palette::DIM + "'>" + c.note;
    text += above ? " (+" + whole(c.price - px) : " (" + std::string(MINUS) + whole(px - c.price);
    text += ")</span>";
    return text;
}

}  // namespace

std::string _scen_map_longest() {
    // A busy session's map: three levels each side, each taking two lines at the dock's width.
    const double px = 30559.0;
    std::string text = now_line(px, false);
    const LevelCluster up[] = {{30612.0, "near call wall + call wall", "first sell wall"},
                               {30780.0, "+1\xCF\x83 EM edge", "statistically stretched"},
                               {30905.0, "REVERT ceiling", stacked("call wall+PDH+ONH")}};
    const LevelCluster dn[] = {{30498.0, "HVL magnet + PDL", "strongest gamma pull"},
                               {30420.0, "near put wall + put wall", "first buy wall"},
                               {30338.0, std::string(MINUS) + "1\xCF\x83 EM edge", "statistically stretched"}};
    for (const LevelCluster& c : up) text += level_line(c, true, px);
    for (const LevelCluster& c : dn) text += level_line(c, false, px);
    return text;
}

void _update_scen_map(const DockContext& cx, ScenarioState& scenario, const StripState& strip, const GammaLevels& L,
                      const SessionRefs& refs, double px) {
    if (!scenario.scen_lbl) throw std::logic_error("no scenario label");
    const bool pos = L.regime == "POSITIVE";
    std::vector<LevelCandidate> up, dn;
    auto add = [&](std::optional<double> p, std::string tag, std::string note) {
        // Missing or zero is no level; within 2 points of the price (NaN too) is dropped.
        if (!p || *p == 0.0) return;
        const double v = *p;
        if (v > px + 2.0) up.push_back({v, std::move(tag), std::move(note)});
        else if (v < px - 2.0) dn.push_back({v, std::move(tag), std::move(note)});
    };

    if (L.flip && *L.flip != 0.0)
        add(L.flip, "gamma flip",
            pos ? "regime flips AMPLIFIED \xE2\x80\x94 moves speed up" : "regime flips DAMPENED \xE2\x80\x94 moves slow down");
    add(L.near_cw, "near call wall", "first sell wall");
    add(L.call_wall, "call wall", "major resistance");
    add(inner(L.vol_cw), "0DTE call wall", "built today");
    add(L.hvl, "HVL magnet", "strongest gamma pull");
    add(refs.pdh, "PDH", "");
    add(refs.onh, "ONH", "");
    add(L.near_pw, "near put wall", "first buy wall");
    add(L.put_wall, "put wall", "major support");
    add(inner(L.vol_pw), "0DTE put wall", "built today");
    add(refs.pdl, "PDL", "");
    add(refs.onl, "ONL", "");
    add(refs.settle, "settle", "");
    if (const auto zones = cx.view.rev_zones) {
        if (zones->down) add(zones->down->center, "REVERT ceiling", stacked(zones->down->tags));
        if (zones->up) add(zones->up->center, "REVERT floor", stacked(zones->up->tags));
    }
    if (strip.em_anchor && strip.em_day && *strip.em_anchor != 0.0 && *strip.em_day != 0.0) {
        add(*strip.em_anchor + *strip.em_day, "+1\xCF\x83 EM edge", "statistically stretched");
        add(*strip.em_anchor - *strip.em_day, std::string(MINUS) + "1\xCF\x83 EM edge", "statistically stretched");
    }

    const auto up_m = _cluster_levels(up);
    const auto dn_m = _cluster_levels(dn);

    std::vector<QString> lines;
    for (std::size_t i = 0; i < up_m.size() && i < 3; ++i) lines.push_back(QString::fromStdString(level_line(up_m[i], true, px)));
    for (std::size_t i = 0; i < dn_m.size() && i < 3; ++i)
        lines.push_back(QString::fromStdString(level_line(dn_m[dn_m.size() - 1 - i], false, px)));
    // The map keeps the height its reserved form takes: a level whose stack wraps past it leaves
    // out the lines from there on, and the rows below never move.
    deskkit::set_steady_fitting(*scenario.scen_lbl, QString::fromStdString(now_line(px, pos)), lines, QString());
}

}  // namespace tarsel_panels
