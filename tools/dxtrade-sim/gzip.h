// gzip compression of HTTP answers, as the platform sends its larger bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dxsim {

// The gzip member (RFC 1952) of `data`; nullopt if zlib fails.
std::optional<std::string> gzip(std::string_view data);

}  // namespace dxsim
