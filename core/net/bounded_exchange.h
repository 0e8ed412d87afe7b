// One HTTP exchange that the caller waits for only so long: the request runs
// on a thread of its own, and the caller goes on after `limit` whether or
// not the answer came. Used for the order pre-check, whose verdict is
// informative and must never hold the order behind a platform that does
// not answer.
//
// The abandoned exchange finishes (or fails) on its thread, which keeps the
// client alive; its result is dropped. When no thread can be started the
// exchange runs on the caller's thread, without the limit.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/base/error.h"
#include "core/net/http_client.h"

namespace orvane::net {

// The exchange's result, or nothing when `limit` passed first.
std::optional<Result<HttpResponse>> send_within(std::shared_ptr<const HttpClient> client, HttpRequest request,
                                                std::chrono::milliseconds limit);

}  // namespace orvane::net
