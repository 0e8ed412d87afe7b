// What the kernel keyring holds, read directly, so tests can tell where a
// store put (or left) an entry.
#pragma once

#include <keyutils.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::testing {

// Ids of the "user" keys with this description directly in `keyring`.
inline std::vector<key_serial_t> keys_described(key_serial_t keyring, const std::string& description) {
  void* raw = nullptr;
  const long len = keyctl_read_alloc(keyring, &raw);
  std::vector<key_serial_t> found;
  if (len < 0) return found;
  const auto* ids = static_cast<const key_serial_t*>(raw);
  for (size_t i = 0; i < static_cast<size_t>(len) / sizeof(key_serial_t); ++i) {
    char* desc = nullptr;
    if (keyctl_describe_alloc(ids[i], &desc) < 0) continue;
    // "type;uid;gid;perm;description"
    const std::string text(desc);
    std::free(desc);
    if (text.rfind("user;", 0) == 0 && text.substr(text.rfind(';') + 1) == description) found.push_back(ids[i]);
  }
  std::free(raw);
  return found;
}

}  // namespace orvane::testing
