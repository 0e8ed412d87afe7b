// A one-connection gateway on loopback whose every byte the test chooses:
// for what the simulator never sends (garbage, oversized frames, silence,
// a close at a chosen moment). It answers the greeting with a chosen
// server version, reads START_API, sends managedAccounts and nextValidId
// (unless told not to), and then hands the connection to the test.
//
// start() runs the handshake on a thread of its own so the client under
// test can connect meanwhile; everything else is called from the test
// thread after the client's connect returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::ibkr::testing {

struct ScriptOptions {
  std::string version_reply = "176";   // the first field of the version reply
  bool send_session_start = true;      // managedAccounts + nextValidId
  std::string accounts = "DU1,DU2";    // the managedAccounts list
  bool close_after_start_api = false;  // close instead of the session start
};

class ScriptedGateway {
 public:
  ScriptedGateway();  // listens on 127.0.0.1, ephemeral port
  ~ScriptedGateway();
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  std::uint16_t port() const { return port_; }
  void start(ScriptOptions options = {});
  // Waits for the handshake thread; answers whether it completed.
  bool wait_handshake();

  void send_fields(const std::vector<std::string>& fields);
  void send_raw(const std::string& bytes);
  // The next message from the client, or nullopt after `timeout_ms`.
  std::optional<std::vector<std::string>> read_message(int timeout_ms = 2000);
  void close_connection();

 private:
  bool handshake(const ScriptOptions& options);

  int listen_fd_ = -1;
  int conn_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string pending_;
  std::thread thread_;
  bool handshake_ok_ = false;
};

}  // namespace orvane::ibkr::testing
