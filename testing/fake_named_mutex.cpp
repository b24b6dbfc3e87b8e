/*
 * Records each requested name first, then lets a scripted throw win over a scripted answer, and
 * both over the set of taken names.
 */
#include "testing/fake_named_mutex.h"

#include <stdexcept>

namespace testing_support {

named_mutex::Acquire FakeNamedMutex::acquire(std::string_view name) {
    asked_.emplace_back(name);
    if (throws_) throw std::runtime_error("named mutex facility missing");
    if (answer_) return *answer_;
    if (!taken_.insert(std::string(name)).second) return named_mutex::Acquire::AlreadyExists;
    return named_mutex::Acquire::Acquired;
}

}  // namespace testing_support
