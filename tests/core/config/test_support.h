// Shared fixtures of the configuration tests: a real temporary directory,
// a scoped HOME, and a private kernel keyring so that no test ever sees or
// changes the user's own keys.
#pragma once

#include <keyutils.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/config/credentials.h"
#include "tests/support/temp_dir.h"

namespace orvane::testing {

// Sets (or, with nullopt, unsets) HOME for the scope.
class ScopedHome {
 public:
  explicit ScopedHome(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) {
      ::setenv("HOME", value->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh anonymous session keyring for this process, and a stand-in for
// the per-user persistent keyring. The stand-in hangs off the process
// keyring, not the session one, so a search of the session keyring cannot
// reach it: only the store's explicit persistent lookup does.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    session_ = keyctl_join_session_keyring(nullptr);
    if (session_ < 0) throw std::runtime_error("keyctl_join_session_keyring failed");
    persistent_ = add_key("keyring", "orvane-test-persistent", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
    if (persistent_ < 0) throw std::runtime_error("creating the stand-in persistent keyring failed");
  }

  // Starts a new login session: a new empty session keyring; the stand-in
  // persistent keyring stays.
  void new_session() {
    session_ = keyctl_join_session_keyring(nullptr);
    if (session_ < 0) throw std::runtime_error("keyctl_join_session_keyring failed");
  }

  key_serial_t session() const { return session_; }
  key_serial_t persistent() const { return persistent_; }

  KeyringStore store_with_persistent() const {
    const key_serial_t id = persistent_;
    return KeyringStore([id]() -> std::optional<int32_t> { return id; });
  }
  static KeyringStore store_without_persistent() {
    return KeyringStore([]() -> std::optional<int32_t> { return std::nullopt; });
  }

 private:
  key_serial_t session_ = -1;
  key_serial_t persistent_ = -1;
};

}  // namespace orvane::testing
