#pragma once
// A named mutex that lives in the test: names are claimed per fake, never in the system, and a
// test can say that another desk holds a name, that the facility fails, or that it throws.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/named_mutex/named_mutex.h"

namespace testing_support {

class FakeNamedMutex {
public:
    // Another process holds the name: acquiring it gives AlreadyExists.
    void held_elsewhere(std::string name) { taken_.insert(std::move(name)); }
    // Every later call answers this (nullopt: back to behaving like a real mutex).
    void answer(std::optional<named_mutex::Acquire> a) { answer_ = a; }
    // Every later call throws.
    void throw_on_acquire(bool on = true) { throws_ = on; }

    // The names asked for, in order.
    const std::vector<std::string>& asked() const { return asked_; }

    named_mutex::Acquire acquire(std::string_view name);
    // An acquirer over this fake, which must outlive it.
    named_mutex::Acquirer acquirer() {
        return [this](std::string_view name) { return acquire(name); };
    }

private:
    std::set<std::string> taken_;
    std::vector<std::string> asked_;
    std::optional<named_mutex::Acquire> answer_;
    bool throws_ = false;
};

}  // namespace testing_support
