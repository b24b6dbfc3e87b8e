// Iceberg refill tracking over successive full-book snapshots.
#include <algorithm>

#include "feed/measures/measures.h"

namespace bridge_feed {

std::string_view to_text(IceState s) { return s == IceState::full ? "full" : "eaten"; }
std::string_view to_text(IceSide s) { return s == IceSide::bid ? "bid" : "ask"; }

namespace measures {

// A price seen for the first time starts full, with its present size as the peak. Worked run: 100
// is stored; 40 meets a peak of 99.5 and lies under 44.8, so the level is eaten; 90 then meets a
// peak of 99.0 and passes 79.2, so it is full again with one refill.
void ice_update(IceHistory& h, double price, double size, IceSide side, double now) {
    IceLevel* rec = h.find(price);
    if (rec == nullptr) {
        h.set(price, IceLevel{size, size, IceState::full, 0, side, now});
        return;
    }
    IceLevel& r = *rec;
    // A larger size becomes the peak at once; otherwise the old peak fades by 0.5 percent. A size
    // between the two shares leaves the state alone, so a dip to 60 percent and back is no refill.
    r.max = std::max(size, r.max * ICE_MAXDECAY);
    // At most one transition per update, judged against the decayed peak.
    if (r.state == IceState::full && size <= ICE_DROP * r.max) {
        r.state = IceState::eaten;
    } else if (r.state == IceState::eaten && size >= ICE_REFILL * r.max) {
        ++r.refills;
        r.state = IceState::full;
    }
    r.last = size;
    // Refills stay with the price when it changes sides and then count for the new side.
    r.side = side;
    r.t = now;
}

void ice_prune(IceHistory& h, double now) {
    // A record exactly ICE_TTL old is kept. Erasing leaves the others in creation order, on which
    // the ties of iceberg_read rest.
    h.erase_if([now](double, const IceLevel& r) { return now - r.t > ICE_TTL; });
}

std::vector<IceCopy> ice_copy(const IceHistory& h) {
    std::vector<IceCopy> out;
    out.reserve(h.size());
    for (const auto& [p, r] : h) out.push_back(IceCopy{p, r.refills, r.max, r.side});
    return out;
}

IcebergRead iceberg_read(std::span<const IceCopy> records, std::optional<double> px) {
    IcebergRead out;
    if (!px) return out;
    // Records come in creation order, so the older one stays among equal refill counts.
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
