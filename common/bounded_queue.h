#pragma once
// A queue that keeps its newest `cap` entries: a push onto a full queue drops the oldest.
#include <cstddef>
#include <deque>
#include <utility>

namespace common {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t cap) : cap_(cap) {}
    void push_back(T v) {
        if (cap_ == 0) return;
        if (items_.size() == cap_) items_.pop_front();
        items_.push_back(std::move(v));
    }
    std::size_t cap() const { return cap_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    const T& front() const { return items_.front(); }
    const T& back() const { return items_.back(); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::size_t cap_;
    std::deque<T> items_;
};

}  // namespace common
