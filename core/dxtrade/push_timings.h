// The waits of the push connection. The defaults are what the platform's
// behaviour calls for; tests shorten the windows to keep a connect quick.
#pragma once

#include <chrono>

namespace orvane::dxtrade {

struct PushTimings {
  // Socket read timeout while the initial state is collected: longer than
  // the window, so a quiet server is waited for rather than abandoned.
  int collect_read_timeout_s = 15;
  // How long the first messages are collected after the upgrade when the
  // server never sends ACCOUNTS.
  std::chrono::milliseconds collect_window{12000};
  // After the first frame with ACCOUNTS the server follows with the
  // account's figures, positions and orders; this is how long to wait for them.
  std::chrono::milliseconds settle_window{3000};
  // Socket read timeout of the reader thread: the idle Heartbeat period,
  // and so the longest a dropped receiver keeps the connection open.
  int stream_read_timeout_s = 5;
  // The platform needs a moment after an account switch before a new push
  // connection reports the new account.
  std::chrono::milliseconds switch_pause{2000};
};

}  // namespace orvane::dxtrade
