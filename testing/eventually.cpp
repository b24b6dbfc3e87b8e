/*
 * Polls a condition on the steady clock, so changes to the wall time cannot stretch or cut the
 * wait.
 */
#include "testing/eventually.h"

#include <chrono>
#include <thread>

namespace testing_support {

bool eventually(const std::function<bool()>& pred, double timeout_s, double poll_s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::duration<double>(poll_s));
    }
    // Catches a change during the last sleep, and gives a zero timeout one check.
    return pred();
}

}  // namespace testing_support
