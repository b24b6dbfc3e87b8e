/*
 * Builds desk 2's settings from the environment, a data directory and the smoke flag; the registry
 * overload unpacks its fields and calls the other one.
 */
#include "desk2/flow/settings.h"

#include "feed/bridge_feed.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2 {

Settings settings_from(const common::Env& env, const std::filesystem::path& dir, int port, bool chain2,
                       bool smoke) {
    Settings s;
    // The feed's own settings decide MOCK, so the desk and the feed read it by one rule.
    s.MOCK = bridge_feed::settings_from(env, port, chain2).MOCK;
    s.SMOKE = smoke;
    s.NO_LOG = s.MOCK || smoke;
    s.DIR = dir;
    s.ENGINE_STATE = dir / data_files::T2_ENGINES_JSON;
    s.VPIN_STATE = dir / data_files::VPIN_STATE_JSON;
    // Reads NO_LOG, so it has to stay after that assignment.
    s.STATUS_JSON = dir / (s.NO_LOG ? data_files::TARSEL2_STATUS_NOLOG_JSON : data_files::TARSEL2_STATUS_JSON);
    s.EVENTS_LOG = dir / data_files::TARSEL2_EVENTS_LOG;
    s.STATS_JSON = dir / data_files::FLOW_DESK_STATS_JSON;
    return s;
}

Settings settings_from(const common::Env& env, const tarsel_instruments::Registry& registry, bool smoke) {
    return settings_from(env, registry.DATA_DIR, registry.PORT, registry.I.chain2, smoke);
}

}  // namespace tarsel2
