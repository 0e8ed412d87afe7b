// A text file the simulator appends lines to while it runs, for another
// process (a load run, a test script) to read as it grows: the message log
// and the tick log. Lines are buffered until flush(); open() truncates.
//
// Not thread-safe; the gateway writes under its own lock.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace ibsim {

class LineLog {
 public:
  // An Io error when the file cannot be created.
  static orvane::Result<std::shared_ptr<LineLog>> open(const std::string& path);
  ~LineLog();
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  // Appends `line` and a newline.
  void write(std::string_view line);
  // Hands what was written to the file; a no-op when nothing is pending.
  void flush();
  const std::string& path() const { return path_; }

 private:
  LineLog(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

  std::FILE* file_;
  std::string path_;
  bool pending_ = false;
};

}  // namespace ibsim
