#include "desk1/module.h"

#include "platform/tarsel_paths/tarsel_paths.h"

namespace gex_glowmap {

Module init_module(const ModuleInputs& in) {
    // The components the rest of the module calls (the gamma engine, the lab database, Qt and
    // the plotting layer) are bound by the linker; what remains for run time starts here, with
    // the registry, which fixes the market before any market-dependent setting.
    Module m{in.ti, {}, nullptr, std::nullopt};

    settings_group1(m.settings, in.env, m.ti, in.paths_base);
    // (The colour tables, the money formatter and the chart item classes come next in the
    // declaration order; they need nothing at run time.)
    settings_group2(m.settings, in.env, m.ti);

    // The calendar is optional: any failure leaves the desk without one, silently.
    try {
        m.econ = in.load_econ ? in.load_econ() : nullptr;
    } catch (...) {
        m.econ = nullptr;
    }

    settings_group3(m.settings);

    // The analytics functions are declared here; they read only what is bound above and the
    // zone below.
    try {
        m.ET = in.load_zone ? in.load_zone() : std::nullopt;
    } catch (...) {
        m.ET = std::nullopt;
    }
    return m;
}

const Module& process_module() {
    static const Module m = init_module(
        {common::system_env(), tarsel_instruments::registry(), tarsel_paths::DATA_DIR()});
    return m;
}

}  // namespace gex_glowmap
