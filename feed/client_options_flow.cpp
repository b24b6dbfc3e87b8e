// The option-print tape read side, the delta maps and dealer hedging pressure.
#include "feed/bridge_feed.h"
#include "feed/measures/measures.h"

namespace bridge_feed {

namespace m = measures;

namespace {

using DeltaSlot = decltype(Client::DELTA_MAP);

void push(DeltaSlot& slot, const DeltaMap* map) {
    // An empty push (a gamma pass without deltas) leaves the last map in force.
    if (map == nullptr || map->empty()) return;
    slot.store(std::make_shared<const DeltaMap>(*map));
}

// Sums one tape's prints of the last window_s seconds, each weighted by the delta of the map
// current when the print is reached.
std::optional<HedgingPressure> pressure(Client& c, const std::deque<OptionPrint> LiveState::*tape,
                                        const DeltaSlot& slot, double window_s) {
    const double now = c.now();
    const double cut = now - window_s;
    std::vector<OptionPrint> window;
    double last_t = 0.0;
    {
        std::lock_guard<std::mutex> g(c._lock);
        const auto& prints = c._state.*tape;
        if (prints.empty()) return std::nullopt;
        last_t = prints.back().t;
        window = m::prints_since(prints, cut);
    }
    return m::hedging_pressure(window, now, last_t, [&slot](const OptionPrint& p) -> std::optional<double> {
        const auto map = slot.load();
        const auto it = map->find(m::key_of(p));
        if (it == map->end()) return std::nullopt;
        return it->second;
    });
}

}  // namespace

void Client::set_delta_map(const DeltaMap* m) { push(DELTA_MAP, m); }
void Client::set_delta_map(const DeltaMap& m) { push(DELTA_MAP, &m); }
void Client::set_delta_map(DeltaMap&& m) {
    if (m.empty()) return;
    DELTA_MAP.store(std::make_shared<const DeltaMap>(std::move(m)));
}
void Client::set_delta_map2(const DeltaMap* m) { push(DELTA_MAP2, m); }
void Client::set_delta_map2(const DeltaMap& m) { push(DELTA_MAP2, &m); }
std::shared_ptr<const DeltaMap> Client::delta_map() const { return DELTA_MAP.load(); }

std::vector<OptionPrint> Client::opt_prints(double since_t) {
    std::lock_guard<std::mutex> g(_lock);
    return m::prints_after(_state.opt_tape, since_t);
}

OptionVolumeMap Client::opt_volume() {
    std::lock_guard<std::mutex> g(_lock);
    return _state.opt_vol;
}

std::optional<HedgingPressure> Client::opt_flow(double window_s) {
    return pressure(*this, &LiveState::opt_tape, DELTA_MAP, window_s);
}

std::optional<HedgingPressure> Client::es_flow(double window_s) {
    start();  // the secondary readers fill the tape this reads
    return pressure(*this, &LiveState::_opt_tape2, DELTA_MAP2, window_s);
}

void set_delta_map(const DeltaMap* m) { client().set_delta_map(m); }
void set_delta_map(const DeltaMap& m) { client().set_delta_map(m); }
void set_delta_map2(const DeltaMap* m) { client().set_delta_map2(m); }
void set_delta_map2(const DeltaMap& m) { client().set_delta_map2(m); }
std::shared_ptr<const DeltaMap> delta_map() { return client().delta_map(); }
std::vector<OptionPrint> opt_prints(double since_t) { return client().opt_prints(since_t); }
OptionVolumeMap opt_volume() { return client().opt_volume(); }
std::optional<HedgingPressure> opt_flow(double window_s) { return client().opt_flow(window_s); }
std::optional<HedgingPressure> es_flow(double window_s) { return client().es_flow(window_s); }

}  // namespace bridge_feed
