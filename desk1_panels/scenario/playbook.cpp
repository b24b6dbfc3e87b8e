// The THIS HOUR row: how the current Eastern hour has usually traded, from playbook.json.
#include <QLabel>

#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/format.h"
#include "common/json_cache.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "deskkit/parts.h"
#include "registry/data_files.h"

namespace tarsel_panels {

namespace {

struct Verdict {
    const char* text;
    const char* color;
};

// Both bounds are inclusive: 0.45 is already a trend and 0.25 still chop. A NaN fails both tests
// and reads as mixed.
Verdict verdict(double eff) {
    if (eff >= 0.45) return {"TREND \xE2\x80\x94 don't fade", palette::AMB};
    if (eff <= 0.25) return {"chop \xE2\x80\x94 fades work", palette::GRN};
    return {"mixed", palette::FG};
}

// An absent key counts as 0, but a present value of another type throws, which turns the whole row
// into the builder hint.
double number_or_zero(const common::JsonValue& e, const char* key) {
    const common::JsonValue* v = common::member(e, key);
    if (!v) return 0.0;
    if (!v->IsNumber()) throw common::JsonError(std::string(key) + " is not a number");
    return v->GetDouble();
}

std::string hour_head(int H) {
    return std::string("<span style='color:") + palette::TITLE + "'>THIS HOUR (" + std::to_string(H) + ":00 ET)</span>  ";
}

std::string hour_text(const std::string& head, double rng, double eff, const std::string& n_text) {
    const Verdict v = verdict(eff);
    return head + "~" + common::format_fixed(rng, {0, false, false}) + "pt range \xC2\xB7 <b style='color:" + v.color +
           "'>eff " + common::format_fixed(eff, {2, false, false}) + " " + v.text +
           "</b> <span style='color:" + palette::DIM + "'>(n=" + n_text + ")</span>";
}

// Loads the playbook through the cache kept in scenario.playbook, then looks up the current
// Eastern hour. Keys are plain hour numbers without padding, so nine in the morning is "9".
std::string hour_row(const DockContext& cx, ScenarioState& scenario) {
    common::load_json_cached(dock_dir(cx) / data_files::PLAYBOOK_JSON, scenario.playbook);
    const int H = et_wall(cx.seams.clock->now()).hour;
    const std::string head = hour_head(H);
    const common::JsonValue* e = common::member(*scenario.playbook, std::to_string(H));
    // A missing or empty entry is a normal state with its own text, separate from the failure
    // hint.
    if (!e || json_falsy(*e)) return head + "<span style='color:" + palette::DIM + "'>no history yet</span>";
    // Non-empty strings, non-zero numbers and the like pass the test above, so the type is checked
    // before any member is read.
    if (!e->IsObject()) throw common::JsonError("hour entry is not an object");
    const double eff = number_or_zero(*e, "eff");
    const double rng = number_or_zero(*e, "rng");
    const common::JsonValue* n = common::member(*e, "n");
    // A missing sample count shows as n=0; one that is present but not a count throws.
    const std::string n_text = n ? json_count_text(*n, "n") : "0";
    return hour_text(head, rng, eff, n_text);
}

}  // namespace

// An eff of 0.45 is the lowest value that selects the trend verdict, so the reserved width follows
// the same code path as the live row.
std::string _hour_longest() {
    // The widest verdict with a three-digit range and sample.
    return hour_text(hour_head(15), 123.0, 0.45, "999");
}

void _update_playbook(const DockContext& cx, ScenarioState& scenario) {
    // Without a label there is nothing to write, so the file isn't read either.
    if (!scenario.playbook_lbl) return;
    std::string text;
    try {
        text = hour_row(cx, scenario);
    } catch (const std::exception&) {
        // The hint replaces the whole row, including the hour, because the failure may have come
        // before the hour was known.
        text = std::string("<span style='color:") + palette::TITLE +
               "'>THIS HOUR</span>  <span style='color:" + palette::DIM +
               "'>run the hour-of-day playbook builder to build your playbook</span>";
    }
    deskkit::set_steady_text(*scenario.playbook_lbl, QString::fromStdString(text));
}

}  // namespace tarsel_panels
