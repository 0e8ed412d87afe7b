// Which running window a start joins. A start whose window already runs
// hands over to it (the running window comes to the front) instead of
// opening a second client on the same configuration and order journal.
//
// The program on the user's own home registers under the plain application
// id, the one its desktop file, icons and window carry. A start on another
// home (the demo's, a test's) is a client of its own with its own
// configuration and journal: its id is the application id plus a suffix
// derived from its configuration directory, so starts on different homes
// never fold into one window.
#pragma once

#include <string>

namespace orvane::gui {

// The id for the configuration directory `config_dir` when the user's own
// one is `own_config_dir` (both as paths; neither needs to exist).
std::string instance_application_id(const std::string& config_dir, const std::string& own_config_dir);

// The id for this process: its configuration directory (from HOME) against
// the one under the home the user database names. Without HOME the plain id.
std::string instance_application_id();

}  // namespace orvane::gui
