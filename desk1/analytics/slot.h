#pragma once
// A record key with three states: absent (no reading), empty (present with no value) and a value.
#include <optional>
#include <utility>

namespace gex_glowmap {

template <class T>
class Slot {
public:
    Slot() = default;

    bool present() const { return present_; }
    bool empty() const { return present_ && !value_; }
    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }

    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const T& value() const { return value_.value(); }
    // The value, or nullopt while absent or empty.
    const std::optional<T>& opt() const { return value_; }

    void set(T v) {
        present_ = true;
        value_ = std::move(v);
    }
    Slot& operator=(T v) {
        set(std::move(v));
        return *this;
    }
    // Present with no value.
    void set_empty() {
        present_ = true;
        value_.reset();
    }
    // Present, empty when v holds nothing.
    void set_opt(std::optional<T> v) {
        present_ = true;
        value_ = std::move(v);
    }
    void reset() {
        present_ = false;
        value_.reset();
    }

    bool operator==(const Slot&) const = default;

private:
    bool present_ = false;
    std::optional<T> value_;
};

}  // namespace gex_glowmap
