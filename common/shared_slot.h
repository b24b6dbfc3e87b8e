#pragma once
// A shared_ptr that one thread replaces whole while others read it. std::atomic<shared_ptr> of
// libstdc++ 12 releases its internal lock with a relaxed store, which ThreadSanitizer reports
// as a race; a plain mutex around the pointer copy costs a few nanoseconds and is clean.
#include <memory>
#include <mutex>
#include <utility>

namespace common {

template <class T>
class SharedSlot {
public:
    SharedSlot() = default;
    explicit SharedSlot(std::shared_ptr<T> p) : p_(std::move(p)) {}
    SharedSlot(const SharedSlot&) = delete;
    SharedSlot& operator=(const SharedSlot&) = delete;

    std::shared_ptr<T> load() const {
        std::lock_guard<std::mutex> g(mu_);
        return p_;
    }
    void store(std::shared_ptr<T> p) {
        {
            std::lock_guard<std::mutex> g(mu_);
            p_.swap(p);
        }
        // The previous value is released here, outside the lock.
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<T> p_;
};

}  // namespace common
