// Captures everything written to file descriptor 2 while alive.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::testing {

// Points descriptor 2 at a temporary file until restore() or the destructor puts the saved one
// back, while text() rereads that file from its start.
class StderrCapture {
 public:
  StderrCapture() {
    char name[] = "/tmp/orvane-stderr-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    // Sends output buffered so far to the real stderr, so it stays out of the capture.
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~StderrCapture() {
    restore();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Everything written so far.
  std::string text() const {
    std::fflush(stderr);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void restore() {
    // A repeated call, such as the destructor's after an explicit restore(), ends here.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

}  // namespace orvane::testing
