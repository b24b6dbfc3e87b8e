// Room for the SCENARIO rows' fullest normal forms, reserved when the dock is built.
#include <QLabel>

#include "desk1_panels/scenario/scenario_dock.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

void reserve_scenario_rows(ScenarioState& scenario) {
    const auto reserve = [](QLabel* row, const std::string& form) {
        if (row) deskkit::reserve_steady_text(*row, QString::fromStdString(form));
    };
    reserve(scenario.bias_lbl, _bias_longest());
    reserve(scenario.scen_lbl, _scen_map_longest());
    reserve(scenario.playbook_lbl, _hour_longest());
    // One line, so the row is laid out again at each new width; its research line comes with its text.
    if (scenario.score_lbl) deskkit::reserve_steady_lines(*scenario.score_lbl, 1);
}

}  // namespace tarsel_panels
