// connect: the whole login of a dxTrade session, from the start page to a
// BrokerSession whose push connection is open and whose initial state holds
// the first pushed accounts, figures, positions and orders.
#pragma once

#include "core/base/error.h"
#include "core/broker.h"
#include "core/config/config.h"
#include "core/config/credentials.h"
#include "core/dxtrade/push_timings.h"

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
// start page, for a login that gets no answer and for a switch that gets
// none; Io "Failed to read JSON: ..." for a login answered with a success
// status whose body is not JSON; Login for a refused login (an error status,
// or "successful" not true), its text the line login_refusal.h writes, e.g.
// "Login failed: Invalid username or password (INVALID_CREDENTIALS)"; the
// handshake's WebSocket error; LiveAccountGuard. A failure leaves nothing
// open.
//
// Blocking for seconds (the collection windows, the pause after a switch);
// call it from a worker thread. Never logs a credential, cookie or token.
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options = {});

}  // namespace orvane::dxtrade
