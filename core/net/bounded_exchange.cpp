#include "core/net/bounded_exchange.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane::net {

namespace {

struct Pending {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<HttpResponse>> result;  // guarded by mu
};

}  // namespace

std::optional<Result<HttpResponse>> send_within(std::shared_ptr<const HttpClient> client, HttpRequest request,
                                                std::chrono::milliseconds limit) {
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([client, request, pending] {
      Result<HttpResponse> result = client->send(request);
      {
        std::lock_guard lock(pending->mu);
        pending->result.emplace(std::move(result));
      }
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return client->send(request);
  }
  std::unique_lock lock(pending->mu);
  if (!pending->done.wait_for(lock, limit, [&] { return pending->result.has_value(); })) return std::nullopt;
  return std::move(pending->result);
}

}  // namespace orvane::net
