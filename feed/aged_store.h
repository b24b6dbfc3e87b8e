#pragma once
// The latest entry per key, in the order each key was first stored, within a fixed cap: at the cap
// a new key takes the place of the one put longest ago. Every put costs a constant, whatever the
// store holds: a hash look-up or two and list splices, never a walk of the store. Generic in its
// key and entry so a test can count what a put does to them.
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bridge_feed {

template <class Key, class Entry, class Hash, std::size_t Cap>
class AgedStore {
public:
    void put(const Key& key, const Entry& entry) {
        if (auto it = index_.find(key); it != index_.end()) {
            it->second.entry = entry;
            by_age_.splice(by_age_.end(), by_age_, it->second.aged);
            return;
        }
        if (index_.size() >= Cap) {
            // Full: the key put longest ago makes room.
            const auto stalest = index_.find(by_age_.front()->first);
            stored_.erase(stalest->second.stored);
            by_age_.pop_front();
            index_.erase(stalest);
        }
        // The links first, so a failed allocation leaves the store as it was.
        stored_.push_back(nullptr);
        try {
            by_age_.push_back(nullptr);
            try {
                auto& node =
                    *index_.emplace(key, Slot{entry, std::prev(stored_.end()), std::prev(by_age_.end())}).first;
                stored_.back() = &node;
                by_age_.back() = &node;
            } catch (...) {
                by_age_.pop_back();
                throw;
            }
        } catch (...) {
            stored_.pop_back();
            throw;
        }
    }
    // A copy of every key with its latest entry, in first-stored order.
    std::vector<std::pair<Key, Entry>> entries() const {
        std::vector<std::pair<Key, Entry>> out;
        out.reserve(index_.size());
        for (const Node* n : stored_) out.emplace_back(n->first, n->second.entry);
        return out;
    }
    std::size_t size() const { return index_.size(); }

private:
    struct Slot;
    using Node = std::pair<const Key, Slot>;
    using Links = std::list<Node*>;  // map nodes keep their address through a rehash
    struct Slot {
        Entry entry;
        typename Links::iterator stored;  // in stored_
        typename Links::iterator aged;    // in by_age_
    };
    std::unordered_map<Key, Slot, Hash> index_;
    Links stored_;  // first stored first
    Links by_age_;  // put longest ago first
};

}  // namespace bridge_feed
