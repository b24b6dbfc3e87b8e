// Iceberg refill tracking over successive full-book snapshots.
#include <algorithm>

#include "feed/measures/measures.h"

namespace bridge_feed {

std::string_view to_text(IceState s) { return s == IceState::full ? "full" : "eaten"; }
std::string_view to_text(IceSide s) { return s == IceSide::bid ? "bid" : "ask"; }

namespace measures {

void ice_update(IceHistory& h, double price, double size, IceSide side, double now) {
    auto it = h.levels.find(price);
    if (it == h.levels.end()) {
        h.levels.emplace(price, IceLevel{size, size, IceState::full, 0, side, now, h.next_seq++});
        return;
    }
    IceLevel& r = it->second;
    r.max = std::max(size, r.max * ICE_MAXDECAY);
    // At most one transition per update, judged against the decayed peak.
    if (r.state == IceState::full && size <= ICE_DROP * r.max) {
        r.state = IceState::eaten;
    } else if (r.state == IceState::eaten && size >= ICE_REFILL * r.max) {
        ++r.refills;
        r.state = IceState::full;
    }
    r.last = size;
    r.side = side;
    r.t = now;
}

void ice_prune(IceHistory& h, double now) {
    std::erase_if(h.levels, [now](const auto& kv) { return now - kv.second.t > ICE_TTL; });
}

std::vector<IceCopy> ice_copy(const IceHistory& h) {
    std::vector<IceCopy> out;
    out.reserve(h.levels.size());
    for (const auto& [p, r] : h.levels) out.push_back(IceCopy{p, r.refills, r.max, r.side, r.seq});
    return out;
}

IcebergRead iceberg_read(std::vector<IceCopy> records, std::optional<double> px) {
    IcebergRead out;
    if (!px) return out;
    // Creation order decides among equal refill counts.
    std::sort(records.begin(), records.end(),
              [](const IceCopy& a, const IceCopy& b) { return a.seq < b.seq; });
    const IceCopy* bid = nullptr;
    const IceCopy* ask = nullptr;
    for (const IceCopy& r : records) {
        if (r.refills < ICE_MIN_REFILLS || r.max < ICE_MIN_SIZE) continue;
        if (r.side == IceSide::bid && r.price <= *px) {
            if (bid == nullptr || r.refills > bid->refills) bid = &r;
        } else if (r.side == IceSide::ask && r.price >= *px) {
            if (ask == nullptr || r.refills > ask->refills) ask = &r;
        }
    }
    if (bid != nullptr) {
        out.iceberg_bid = bid->price;
        out.iceberg_bid_n = bid->refills;
    }
    if (ask != nullptr) {
        out.iceberg_ask = ask->price;
        out.iceberg_ask_n = ask->refills;
    }
    return out;
}

}  // namespace measures
}  // namespace bridge_feed
