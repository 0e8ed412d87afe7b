#include "core/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "core/base/utf8.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::strerror(err); }

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(os_error(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string random_suffix() {
  std::random_device rd;
  const uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[17];
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, v, 16);
  return std::string(buf, res.ptr);
}

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kOwnerBits = 0700;

// Creates a fresh file beside `target` with `mode` (before the umask).
Result<std::pair<int, fs::path>> create_temporary(const fs::path& target, mode_t mode) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path tmp = target;
    tmp.replace_filename("." + target.filename().string() + ".tmp-" + random_suffix());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, std::move(tmp)};
    if (errno != EEXIST) return Error::io(os_error(errno));
  }
  return Error::io("could not create a temporary file");
}

// The mode a replacement of `target` gets. Shared: the file's own mode, as
// truncation would keep it, or the umask's for a new file (nothing to set).
// Private: the owner's bits of the file's mode, or 0600 for a new file.
std::optional<mode_t> replacement_mode(const fs::path& target, FileAccess access) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (access == FileAccess::kShared) return exists ? std::optional<mode_t>(st.st_mode & 07777) : std::nullopt;
  return exists ? st.st_mode & kOwnerBits : kPrivateFileMode;
}

Status write_and_sync(int fd, std::string_view text) {
  if (auto s = write_all(fd, text); !s) return s;
  if (::fsync(fd) != 0) return Error::io(os_error(errno));
  return {};
}

void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // durability of the rename only; the new file is in place either way
  ::close(fd);
}

// A symlinked configuration (dotfile managers) is rewritten where the link
// points, not replaced by a plain file.
fs::path resolve_link(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

Result<std::string> read_file_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::io(os_error(errno));
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Error::io(os_error(err));
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

Result<std::string> read_text_file(const fs::path& path) {
  auto text = read_file_bytes(path);
  if (text && !is_valid_utf8(*text)) return Error::io("stream did not contain valid UTF-8");
  return text;
}

Status replace_file(const fs::path& path, std::string_view text, FileAccess access) {
  const fs::path target = resolve_link(path);
  auto tmp = create_temporary(target, access == FileAccess::kPrivate ? kPrivateFileMode : 0666);
  if (!tmp) return tmp.error();
  auto [fd, tmp_path] = std::move(*tmp);
  Status written;
  if (std::optional<mode_t> mode = replacement_mode(target, access); mode && ::fchmod(fd, *mode) != 0) {
    written = Error::io(os_error(errno));
  }
  if (written) written = write_and_sync(fd, text);
  if (::close(fd) != 0 && written) written = Error::io(os_error(errno));
  if (written && ::rename(tmp_path.c_str(), target.c_str()) != 0) written = Error::io(os_error(errno));
  if (!written) {
    ::unlink(tmp_path.c_str());
    return written;
  }
  sync_directory(target.parent_path());
  return {};
}

Status create_private_directories(const fs::path& dir) {
  fs::path prefix;
  for (const fs::path& part : dir) {
    prefix /= part;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Error::io(os_error(ENOTDIR));
      continue;
    }
    if (::mkdir(prefix.c_str(), kPrivateDirectoryMode) != 0) {
      const int err = errno;
      // Another thread or process may have made it meanwhile.
      if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return Error::io(os_error(err));
    }
    // The umask may have taken bits the owner needs.
    if (::chmod(prefix.c_str(), kPrivateDirectoryMode) != 0) return Error::io(os_error(errno));
  }
  return {};
}

Status make_private_file(const fs::path& path, IfMissing if_missing) {
  if (if_missing == IfMissing::kCreate) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
      const int failed = ::fchmod(fd, kPrivateFileMode) != 0 ? errno : 0;
      ::close(fd);
      if (failed) return Error::io(os_error(failed));
      return {};
    }
    if (errno != EEXIST) return Error::io(os_error(errno));
  }
  // An existing file is changed by name, never opened: closing a descriptor
  // of it would drop the SQLite locks another connection of this process
  // holds on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && if_missing == IfMissing::kSkip) return {};
    return Error::io(os_error(errno));
  }
  // Only a regular file's mode is ours to change; whoever opens something
  // else by this name reports that.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) == (st.st_mode & kOwnerBits)) return {};
  if (::chmod(path.c_str(), st.st_mode & kOwnerBits) != 0) return Error::io(os_error(errno));
  return {};
}

}  // namespace orvane
