// Splitting of one Atmosphere text frame into the tracking id and the
// pushed messages it carries.
//
// A frame is parts separated by "|": empty parts and length prefixes (all
// ASCII digits) are skipped, the first 36-character part of hex digits and
// "-" is the tracking id, everything else is a JSON envelope. Bad parts are
// skipped with a "[ws]" debug line; parsing never fails.
//
// Two mends of the plain split, so that whole messages are not lost:
//  - a "|" inside a JSON string splits an envelope; a part that begins with
//    "{" and does not parse is rejoined with the parts after it (the "|"
//    between them kept) into the one span that can close the object;
//  - an envelope followed by digits without a separator ("{...}12|{...}")
//    is taken as the envelope followed by a length prefix.
// If neither recovers the part, only that part is skipped and parsing goes
// on with the next one. The work stays linear in the frame's size, whatever
// the frame holds.
//
// Pure apart from debug lines; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dxtrade/wire/messages.h"

namespace orvane::dxtrade::wire {

struct FrameParseResult {
  std::optional<std::string> tracking_id;  // 36 characters when present
  std::vector<DxTradeMessage> messages;    // in the order of the parts
};

FrameParseResult parse_atmosphere_frame(std::string_view text);

// One envelope from the JSON text of a part; trailing characters other than
// white space make it fail (Json error).
Result<WsEnvelope> parse_envelope(std::string_view text);

// True for a part that looks like an Atmosphere tracking id: 36 characters,
// each a hex digit (either case) or "-".
bool is_tracking_id(std::string_view part);

}  // namespace orvane::dxtrade::wire
