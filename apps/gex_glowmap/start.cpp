/*
 * Reads the settings the desk would otherwise meet late and discards the results, so a bad value
 * throws here; only the run time is returned.
 */
#include "apps/gex_glowmap/start.h"

#include "feed/bridge_feed.h"
#ifdef TARSEL_WITH_PANELS
#include "sim/tarsel_sim.h"
#endif

namespace gex_glowmap {

std::optional<double> check_start(const common::Env& env, const tarsel_instruments::Registry& ti) {
    (void)bridge_feed::start_ports2(bridge_feed::settings_from(env, ti.PORT, ti.I.chain2), env);
#ifdef TARSEL_WITH_PANELS
    (void)tarsel_sim::read_settings(env);
#endif
    return common::env_seconds(env, "GEX_RUN_S");
}

}  // namespace gex_glowmap
