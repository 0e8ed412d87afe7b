// A test-only automation channel. When the environment variable
// ORVANE_TEST_PROBE names a path (only test scripts set it), the window
// listens on a Unix socket there (mode 0600). Each request line is the body
// of a JavaScript function run in the page (it may return a Promise); the
// answer line is {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// A build configured with ORVANE_TEST_PROBE=OFF (the packaged one) has no
// probe at all: the variable is ignored there.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GSocketService GSocketService;

namespace orvane::gui {

class TestProbe {
 public:
  TestProbe(std::string path, WebKitWebView* view);
  ~TestProbe();
  TestProbe(const TestProbe&) = delete;
  TestProbe& operator=(const TestProbe&) = delete;

 private:
  std::string path_;
  WebKitWebView* view_;
  GSocketService* service_ = nullptr;
};

// The probe on the path ORVANE_TEST_PROBE names; none when the variable is
// unset or empty, or when the build leaves the probe out.
std::unique_ptr<TestProbe> start_test_probe(WebKitWebView* view);

}  // namespace orvane::gui
