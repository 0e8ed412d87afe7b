// Frame encoding of the client and frame parsing of server frames.
#include "core/net/ws_frame.h"

#include <gtest/gtest.h>

#include "tests/net/ws_test_frames.h"

namespace orvane::net {
namespace {

using testing::server_frame;

// XOR with the same repeating four-byte mask undoes the masking; the mask index starts at 0 with
// the first payload byte.
std::string unmask(std::string_view masked, std::array<uint8_t, 4> mask) {
  std::string out(masked);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ mask[i % 4]);
  return out;
}

TEST(EncodeClientFrame, UsesTheShortestLengthFormAndMasksThePayload) {
  const std::array<uint8_t, 4> mask{0x12, 0x34, 0x56, 0x78};
  struct Case {
    std::size_t size;
    std::string length_bytes;  // second byte onwards, before the mask
  };
  // The mask bit 0x80 is set in the first length byte, so 125 gives 0xFD. From 126 on, 0xFE
  // announces a 16-bit length, here 0x007E, and from 65536 on, 0xFF announces a 64-bit one.
  // Entries containing NUL bytes need an explicit length.
  const Case cases[] = {
      {0, "\x80"},
      {125, "\xFD"},
      {126, std::string("\xFE\x00\x7E", 3)},
      {65535, "\xFE\xFF\xFF"},
      {65536, std::string("\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
  };
  for (const auto& c : cases) {
    const std::string payload(c.size, 'p');
    const std::string frame = encode_client_frame(WsOpcode::Text, payload, mask);
    // One opcode byte, the length bytes, four mask bytes and the payload: for 126 bytes that is 1
    // + 3 + 4 + 126 = 134.
    ASSERT_EQ(frame.size(), 1 + c.length_bytes.size() + 4 + c.size) << c.size;
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x81) << c.size;  // FIN + text
    EXPECT_EQ(frame.substr(1, c.length_bytes.size()), c.length_bytes) << c.size;
    const std::size_t mask_at = 1 + c.length_bytes.size();
    EXPECT_EQ(frame.substr(mask_at, 4), "\x12\x34\x56\x78");
    EXPECT_EQ(unmask(std::string_view(frame).substr(mask_at + 4), mask), payload) << c.size;
  }
}

TEST(ParseServerFrame, ReadsEachLengthFormAndReportsWhatItConsumed) {
  // The sizes sit on both sides of each change of length form, 125/126 and 65535/65536.
  for (std::size_t size : {0u, 5u, 125u, 126u, 65535u, 65536u, 200000u}) {
    const std::string payload(size, 'q');
    // The trailing "next" stands for the start of another frame: it must stay out of the payload
    // and out of the consumed count.
    const std::string bytes = server_frame(0x82, payload) + "next";
    auto parsed = parse_server_frame(bytes, 1u << 20);
    ASSERT_EQ(parsed.status, FrameParse::Status::Frame) << size;
    EXPECT_EQ(parsed.frame.opcode, WsOpcode::Binary);
    EXPECT_TRUE(parsed.frame.fin);
    EXPECT_EQ(parsed.frame.payload, payload);
    EXPECT_EQ(parsed.consumed, bytes.size() - 4);
  }
}

TEST(ParseServerFrame, AsksForMoreUntilTheFrameIsComplete) {
  const std::string bytes = server_frame(0x01, std::string(300, 'z'));  // no FIN: a first fragment
  // With a four-byte header and 300 payload bytes, the cuts run from 0 to 303 and so also fall
  // inside the extended length field.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_EQ(parse_server_frame(bytes.substr(0, cut), 1024).status, FrameParse::Status::NeedMore) << cut;
  }
  auto whole = parse_server_frame(bytes, 1024);
  ASSERT_EQ(whole.status, FrameParse::Status::Frame);
  EXPECT_FALSE(whole.frame.fin);
}

TEST(ParseServerFrame, RejectsMalformedFrames) {
  struct Case {
    const char* name;
    std::string bytes;
    // Tells a frame that is merely over the limit from one that breaks the protocol.
    bool too_large;
  };
  // 0xC1 and 0x91 add the reserved bits 0x40 and 0x10 to a final text frame. Control frames may
  // carry at most 125 bytes and may not be fragmented, hence the 126-byte ping and the close
  // without FIN. The top bit of a 64-bit length must be zero. The last case declares 2^32 bytes
  // against a limit of 2^20.
  const Case cases[] = {
      {"rsv1 set", server_frame(0xC1, "x"), false},
      {"rsv3 set", server_frame(0x91, "x"), false},
      {"opcode 3", server_frame(0x83, "x"), false},
      {"opcode 0xB", server_frame(0x8B, "x"), false},
      {"masked", std::string("\x81\x81\x00\x00\x00\x00x", 7), false},
      {"ping of 126 bytes", server_frame(0x89, std::string(126, 'p')), false},
      {"fragmented close", server_frame(0x08, ""), false},
      {"64-bit length top bit", std::string("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10), false},
      // Refused from the header alone: the payload never has to arrive.
      {"over the limit", std::string("\x82\x7F\x00\x00\x00\x01\x00\x00\x00\x00", 10), true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_server_frame(c.bytes, 1u << 20);
    EXPECT_EQ(parsed.status, FrameParse::Status::Error) << c.name;
    EXPECT_FALSE(parsed.error.empty()) << c.name;
    EXPECT_EQ(parsed.too_large, c.too_large) << c.name;
  }
}

}  // namespace
}  // namespace orvane::net
