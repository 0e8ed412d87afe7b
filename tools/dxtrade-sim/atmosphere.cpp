/*
 * Turns envelopes into compact JSON text and packs such texts into length-prefixed push frames,
 * and supplies the handshake frame, malformed frames and random ids. Text from envelope_text is
 * meant to be passed to atmosphere_frame, which adds only lengths and bars. The functions share no
 * state, so calls need no order.
 */
#include "tools/dxtrade-sim/atmosphere.h"

#include <openssl/rand.h>

#include <cstdio>

namespace dxsim {

std::string to_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string envelope_text(const Envelope& e) {
  Json j;
  j["type"] = e.type;
  j["accountId"] = e.account_id;
  j["body"] = e.body;
  return to_text(j);
}

// Lengths count bytes, not characters. "ab" and "cde" become "2|ab|3|cde" when separated and
// "2|ab3|cde" when concatenated; an empty list gives an empty frame.
std::string atmosphere_frame(const std::vector<std::string>& envelopes, Framing framing) {
  std::string out;
  for (std::size_t i = 0; i < envelopes.size(); ++i) {
    if (i > 0 && framing == Framing::Separated) out += '|';
    out += std::to_string(envelopes[i].size());
    out += '|';
    out += envelopes[i];
  }
  return out;
}

// The length covers the id and the tail after it: a 36-character id plus the five of "|0|X|" gives
// "41|...".
std::string handshake_frame(const std::string& tracking_id) {
  std::string rest = tracking_id + "|0|X|";
  return std::to_string(rest.size()) + "|" + rest;
}

std::vector<std::string> garbage_frames() {
  return {
      "X",
      "1|X",
      "37|{\"type\":\"ORDERS\",\"accountId\":\"A\",\"bo",
      "hello|world|",
      "{\"accountId\":\"A\",\"body\":[]}",
      "12|not json at all|{\"type\":\"QUOTE\",\"body\":[{\"symbol\":",
      "0f8fad5b-d9cb-469f-a165-70867728950e|0f8fad5b-d9cb-469f-a165-70867728950e",
      "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz",
      "{\"type\":\"ORDERS\",\"type\":\"QUOTE\",\"body\":[]}",
      "{\"type\":\"ORDERS\",\"accountId\":\"A\",\"body\":{\"not\":\"a list\"}}",
      "{\"type\":\"QUOTE\",\"body\":[{\"symbol\":\"AAPL\",\"bid\":\"high\"}]}",
      "{\"type\":\"SERVER_NOTICE\",\"body\":{\"text\":\"maintenance at 20:00\"}}",
      "{\"type\":\"orders\",\"body\":[]} trailing",
      "|||",
      "",
  };
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  std::string out;
  char buf[3];
  for (unsigned char c : raw) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

std::string random_uuid() {
  std::string h = random_hex(16);
  h[12] = '4';
  // Keeps two random bits and maps them to 8, 9, a or b, the UUID variant digit: 'e' is 14, 14 & 3
  // is 2, so it becomes 'a'.
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

}  // namespace dxsim
