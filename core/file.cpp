/*
 * Reads files whole and replaces them by way of a temporary file. replace_file follows links
 * first, creates the temporary beside the real target, sets its mode, writes and syncs it, closes
 * it and only then renames it into place. A failure at any step after the creation removes the
 * temporary, and the first error is the one returned. Operating system failures become Io errors
 * built from errno, which must be read before another call can change it.
 */
#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "core/utf8.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::strerror(err); }

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal arrived before any byte was written; the same text is tried again.
      if (errno == EINTR) continue;
      return Error::io(os_error(errno));
    }
    // write may accept fewer bytes than asked, so the rest goes round the loop.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string random_suffix() {
  std::random_device rd;
  const uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  // A 64-bit value needs at most 16 hex digits, which the range given to to_chars just holds;
  // leading zeros are not written.
  char buf[17];
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, v, 16);
  return std::string(buf, res.ptr);
}

// Creates a fresh file beside `target`. Opened with mode 0666 so the
// process's umask applies as it would to a plainly created file.
Result<std::pair<int, fs::path>> create_temporary(const fs::path& target) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path tmp = target;
    // The temporary stays in the target's directory because rename cannot cross file systems.
    tmp.replace_filename("." + target.filename().string() + ".tmp-" + random_suffix());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, std::move(tmp)};
    // O_EXCL makes open fail with EEXIST when the name is taken, and only that is worth another
    // suffix; other errors would just repeat.
    if (errno != EEXIST) return Error::io(os_error(errno));
  }
  return Error::io("could not create a temporary file");
}

// A rewrite keeps the mode the user gave the file, as truncation would.
void keep_mode_of(const fs::path& target, int fd) {
  struct stat st {};
  // When there is no regular file to copy from, the mode that open and the umask gave stays.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
}

Status write_and_sync(int fd, std::string_view text) {
  if (auto s = write_all(fd, text); !s) return s;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (::fsync(fd) != 0) return Error::io(os_error(errno));
  return {};
}

void sync_directory(const fs::path& dir) {
  // A bare file name has an empty parent path, which stands for the current directory.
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
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Error::io(os_error(err));
    }
    // A short read is not the end of the file; only a read of 0 bytes is.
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

Status replace_file(const fs::path& path, std::string_view text, const fs::path* mode_source) {
  const fs::path target = resolve_link(path);
  auto tmp = create_temporary(target);
  if (!tmp) return tmp.error();
  auto [fd, tmp_path] = std::move(*tmp);
  keep_mode_of(mode_source ? *mode_source : target, fd);
  Status written = write_and_sync(fd, text);
  // close runs even after a failed write, so the descriptor is not leaked; its own error counts
  // only if the write went well.
  if (::close(fd) != 0 && written) written = Error::io(os_error(errno));
  if (written && ::rename(tmp_path.c_str(), target.c_str()) != 0) written = Error::io(os_error(errno));
  if (!written) {
    ::unlink(tmp_path.c_str());
    return written;
  }
  sync_directory(target.parent_path());
  return {};
}


}  // namespace orvane
