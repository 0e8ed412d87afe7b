// How the connector's REST calls turn an exchange into a result.
#pragma once

#include <string>

#include "core/base/error.h"
#include "core/net/http_client.h"

namespace orvane::dxtrade {

// The response when it has a status below 400. A transport failure keeps
// its Http error; an error status becomes "HTTP {status} from {url}: {body}".
Result<net::HttpResponse> successful(Result<net::HttpResponse> exchange);

// The HTTP client's own short description of a failed exchange: the
// transport error's text, or for an error status one line naming the status
// and the URL (no body). Used where a failure is quoted, not converted.
std::string failure_description(const Result<net::HttpResponse>& exchange);

}  // namespace orvane::dxtrade
