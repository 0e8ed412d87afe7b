// Decoding of gateway messages into the records of messages.h, for any
// server version in [kMinServerVersion, kMaxServerVersion]. Every optional
// field is read or skipped by the version the gateway chose in the
// handshake, never by the client's own maximum.
//
// Pure functions; safe from any thread. Never crash on hostile input:
// a malformed message (a field that does not parse, a message cut short, a
// repeat count larger than the message) is an Io error naming the message
// and the field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/ibkr/tws/fields.h"
#include "core/ibkr/tws/messages.h"

namespace orvane::ibkr::tws {

// One message's fields (field 0 is the message id). A well-formed message
// of a kind this client does not use gives Unhandled. Trailing fields
// beyond the known layout are ignored. Market data ticks, bars and
// tick-by-tick trades follow the rules beside their records in messages.h:
// an impossible size is absent, a missing or non-numeric field is an error.
Result<InMessage> decode_message(const std::vector<std::string_view>& fields, int server_version);

// The name of an incoming message id for log lines ("openOrder", ...), or
// "message {id}".
std::string in_message_name(int message_id);

// Gateways from version 153 on send non-ASCII characters of free text as
// \uXXXX escapes (surrogate pairs for characters above the BMP). Turns
// them back into UTF-8; malformed escapes stay as they are.
std::string decode_unicode_escapes(std::string_view text);

// An option right as "P", "C" or empty; stocks carry "", "?" or "0".
std::string option_right(std::string_view text);

// Contract id through local symbol, in the order that the execution,
// position and openOrder messages share.
void read_contract_fields(FieldReader& reader, Contract& contract);

// The openOrder layout (without the message id), the longest one; used by
// decode_message and exposed for its own tests.
OpenOrder read_open_order(FieldReader& reader, int server_version);

}  // namespace orvane::ibkr::tws
