#pragma once
#include <functional>

namespace testing_support {

// Waits (real time, polling every poll_s) until pred holds; its last answer once timeout_s
// has passed.
bool eventually(const std::function<bool()>& pred, double timeout_s = 5.0, double poll_s = 0.002);

}  // namespace testing_support
