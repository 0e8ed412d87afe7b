// The probe of a build that leaves it out (a packaged one): the program
// never listens for automation, whatever its environment says.
#include "gui/host/test_probe.h"

namespace orvane::gui {

TestProbe::~TestProbe() = default;

std::unique_ptr<TestProbe> start_test_probe(WebKitWebView*) { return nullptr; }

}  // namespace orvane::gui
