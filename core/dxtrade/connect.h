// connect: the whole login of a dxTrade session, from the start page to a
// BrokerSession whose push connection is open and whose initial state holds
// the first pushed accounts, figures, positions and orders.
#pragma once

#include "core/broker.h"
#include "core/config.h"
#include "core/credentials.h"
#include "core/dxtrade/push_timings.h"
#include "core/error.h"

namespace orvane::dxtrade {

struct ConnectOptions {
  const SecretStore* secrets = nullptr;  // the system store when null
  PushTimings timings;
};

// Reads base_url, the account id and allow_live from `config` and the user
// name and password from the secret store, then: start page (CSRF token),
// JSON login, push handshake, account switch (with a second handshake when
// the account changes), live-account guard, default stock route.
//
// Errors: the credential store's Configuration error; Http errors for the
// start page and login exchanges and for a switch that gets no answer; Io
// "Failed to read JSON: ..." for a login answer that is not JSON; Login
// "Login failed: {answer as pretty JSON}"; the handshake's WebSocket error;
// LiveAccountGuard. A failure leaves nothing open.
//
// Blocking for seconds (the collection windows, the pause after a switch);
// call it from a worker thread. Never logs a credential, cookie or token.
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options = {});

}  // namespace orvane::dxtrade
