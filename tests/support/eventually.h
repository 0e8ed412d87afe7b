// Waiting in tests for a condition that other threads make true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvane::testing {

// Polls `condition` until it holds or `timeout` passes; answers whether it
// held at the end. The condition is asked once more after the deadline, so
// a slow machine never fails a condition that became true meanwhile.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  return condition();
}

}  // namespace orvane::testing
