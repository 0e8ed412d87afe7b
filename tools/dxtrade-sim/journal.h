// What the simulator has seen and sent, readable from any thread: every
// request in arrival order and the push counters. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "tools/dxtrade-sim/simulator.h"

namespace dxsim {

class Journal {
 public:
  // Stores the request with the next sequence number.
  void record(RecordedRequest request);
  std::vector<RecordedRequest> requests(std::uint64_t after_seq = 0) const;
  void clear();
  std::optional<RecordedRequest> wait_for(const std::function<bool(const RecordedRequest&)>& pred,
                                          std::chrono::milliseconds timeout) const;

  Counters counters() const;
  void session_opened();
  void session_closed();
  void frame_sent(std::uint64_t quotes, std::size_t queue_bytes);
  bool wait_for_sessions(int count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::uint64_t next_seq_ = 1;
  Counters counters_;
};

}  // namespace dxsim
