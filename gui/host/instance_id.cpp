#include "gui/host/instance_id.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "core/config/config.h"
#include "gui/version.h"

namespace orvane::gui {

namespace {

namespace fs = std::filesystem;

// Symbolic links and "a/../b" name the same directory as their target.
std::string normalised(const std::string& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::path(path), ec);
  return ec ? fs::path(path).lexically_normal().string() : out.string();
}

std::string own_config_dir() {
  const passwd* user = ::getpwuid(::getuid());
  if (user == nullptr || user->pw_dir == nullptr) return {};
  return (fs::path(user->pw_dir) / ".config" / "orvane").string();
}

}  // namespace

std::string instance_application_id(const std::string& config_dir, const std::string& own_config_dir) {
  std::string dir = normalised(config_dir);
  if (!own_config_dir.empty() && dir == normalised(own_config_dir)) return kApplicationId;
  // A bus name element may not start with a digit, hence the letter.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, dir.c_str(), static_cast<gssize>(dir.size()));
  std::string id = std::string(kApplicationId) + ".Home" + std::string(digest, 16);
  g_free(digest);
  return id;
}

std::string instance_application_id() {
  auto config = default_config_path();
  if (!config) return kApplicationId;
  return instance_application_id(config->parent_path().string(), own_config_dir());
}

}  // namespace orvane::gui
