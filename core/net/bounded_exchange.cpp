/*
 * Hands one HTTP request to a detached thread and lets that thread and the caller meet at a
 * shared, mutex-guarded result slot until a deadline.
 */
#include "core/net/bounded_exchange.h"

#include <condition_variable>
#include <system_error>
#include <thread>

#include "core/base/mutex.h"

namespace orvane::net {

namespace {

struct Pending {
  Mutex mu;
  std::condition_variable done;
  std::optional<Result<HttpResponse>> result GUARDED_BY(mu);
};

}  // namespace

std::optional<Result<HttpResponse>> send_within(std::shared_ptr<const HttpClient> client, HttpRequest request,
                                                std::chrono::milliseconds limit) {
  auto pending = std::make_shared<Pending>();
  try {
    // Captures copies: the slot outlives a caller that has given up, and `request` is still whole
    // for the catch branch below.
    std::thread([client, request, pending] {
      Result<HttpResponse> result = client->send(request);
      {
        MutexLock lock(pending->mu);
        pending->result.emplace(std::move(result));
      }
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return client->send(request);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(pending->mu);
  // Rechecks the slot after each wake-up, so a spurious one goes back to waiting for the same
  // deadline.
  while (!pending->result && lock.wait_until(pending->done, deadline)) {
  }
  if (!pending->result) return std::nullopt;
  return std::move(pending->result);
}

}  // namespace orvane::net
