#pragma once
// A map keyed by a book price (a finite double, matched by equality) that remembers the order
// in which its keys were first stored. The book is rebuilt from 1,500-level snapshots many
// times a second under the client's lock, so the map is flat: entries sit in one vector in
// insertion order and an open-addressing index points into it. Copying it is two vector copies.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace bridge_feed {

template <class V>
class PriceMap {
public:
    struct Entry {
        double key;
        V value;
    };

    class const_iterator {
    public:
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = const Entry&;
        using pointer = const Entry*;
        using iterator_category = std::forward_iterator_tag;
        const_iterator() = default;
        const_iterator(const Entry* p, const Entry* end) : p_(p), end_(end) { skip(); }
        reference operator*() const { return *p_; }
        pointer operator->() const { return p_; }
        const_iterator& operator++() {
            ++p_;
            skip();
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return p_ == o.p_; }

    private:
        void skip() {
            while (p_ != end_ && std::isnan(p_->key)) ++p_;
        }
        const Entry* p_ = nullptr;
        const Entry* end_ = nullptr;
    };

    PriceMap() = default;

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    const_iterator begin() const { return {entries_.data(), entries_.data() + entries_.size()}; }
    const_iterator end() const {
        const Entry* e = entries_.data() + entries_.size();
        return {e, e};
    }

    void reserve(std::size_t n) {
        if (slot_capacity_for(n) > slots_.size()) rebuild(slot_capacity_for(n));
        entries_.reserve(n);
    }

    void clear() {
        entries_.clear();
        slots_.clear();
        live_ = 0;
    }

    const V* find(double key) const {
        const std::int64_t i = locate(key);
        return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].value;
    }
    V* find(double key) {
        const std::int64_t i = locate(key);
        return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].value;
    }
    bool contains(double key) const { return locate(key) >= 0; }

    // Inserts at the end, or replaces the value in place (the key keeps its position).
    void set(double key, V value) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return;
        }
        append(key, std::move(value));
    }

    // The value of key, default-constructed at the end when absent.
    V& operator[](double key) {
        if (V* v = find(key)) return *v;
        append(key, V{});
        return entries_.back().value;
    }

    bool erase(double key) {
        if (slots_.empty()) return false;
        const std::uint64_t mask = slots_.size() - 1;
        for (std::uint64_t s = hash(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t tag = slots_[s];
            if (tag == kEmpty) return false;
            if (tag != kGone && entries_[tag - kBase].key == key) {
                entries_[tag - kBase].key = std::nan("");  // a hole, skipped by iteration
                slots_[s] = kGone;
                --live_;
                return true;
            }
        }
    }

    template <class Pred>
    void erase_if(Pred pred) {
        for (auto& e : entries_) {
            if (!std::isnan(e.key) && pred(e.key, e.value)) erase(e.key);
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kGone = 1;
    static constexpr std::uint32_t kBase = 2;

    static std::uint64_t hash(double key) {
        if (key == 0.0) key = 0.0;  // -0.0 and 0.0 are one key
        // Prices on a tick grid leave the low mantissa bits zero: mix every bit into the low ones.
        std::uint64_t h = std::bit_cast<std::uint64_t>(key);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }

    // At most half the slots are in use (live entries and holes alike).
    static std::size_t slot_capacity_for(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(16, 2 * n + 2)); }

    std::int64_t locate(double key) const {
        if (slots_.empty()) return -1;
        const std::uint64_t mask = slots_.size() - 1;
        for (std::uint64_t s = hash(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t tag = slots_[s];
            if (tag == kEmpty) return -1;
            if (tag != kGone && entries_[tag - kBase].key == key) return tag - kBase;
        }
    }

    void append(double key, V value) {
        if (2 * (entries_.size() + 1) > slots_.size()) rebuild(slot_capacity_for(live_ + 1));
        entries_.push_back(Entry{key, std::move(value)});
        place(entries_.size() - 1);
        ++live_;
    }

    void place(std::size_t index) {
        const std::uint64_t mask = slots_.size() - 1;
        std::uint64_t s = hash(entries_[index].key) & mask;
        while (slots_[s] != kEmpty) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(index + kBase);
    }

    // Drops the holes and re-indexes into `slots` slots.
    void rebuild(std::size_t slots) {
        std::size_t w = 0;
        for (std::size_t r = 0; r < entries_.size(); ++r) {
            if (std::isnan(entries_[r].key)) continue;
            if (w != r) entries_[w] = std::move(entries_[r]);
            ++w;
        }
        entries_.resize(w);
        slots_.assign(slots, kEmpty);
        for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
    }

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;
    std::size_t live_ = 0;
};

}  // namespace bridge_feed
