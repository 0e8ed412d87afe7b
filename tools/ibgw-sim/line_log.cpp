/*
 * Keeps one stdio stream open for the log's whole life: text reaches the disk at a flush, or
 * earlier when the buffer fills, and the stream closes when the last shared owner lets go.
 */
#include "tools/ibgw-sim/line_log.h"

#include <cerrno>
#include <cstring>

namespace ibsim {

orvane::Result<std::shared_ptr<LineLog>> LineLog::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return orvane::Error::io("cannot create " + path + ": " + std::strerror(errno));
  return std::shared_ptr<LineLog>(new LineLog(file, path));
}

LineLog::~LineLog() { std::fclose(file_); }

void LineLog::write(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  pending_ = true;
}

void LineLog::flush() {
  if (!pending_) return;
  std::fflush(file_);
  pending_ = false;
}

}  // namespace ibsim
