// Framing: length prefixes, NUL-terminated fields, the greeting, and the
// receive buffer's handling of partial, joined and corrupt frames.
#include "core/ibkr/tws/framing.h"

#include <gtest/gtest.h>

namespace orvane::ibkr::tws {
namespace {

// Builds a string from byte values, zeros included, which a plain literal would cut off at the
// first NUL.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(Framing, FrameIsBigEndianLengthThenNulTerminatedFields) {
  // The payload is 3 + 2 + 5 + 1 = 11 bytes, the last being the terminator of the empty field. The
  // literal is split so that "\0" followed by a digit is not read as one octal escape, and the
  // explicit length keeps the embedded NULs.
  EXPECT_EQ(encode_frame({"71", "2", "2001", ""}), bytes({0, 0, 0, 11}) + std::string("71\0" "2\0" "2001\0" "\0", 11));
  EXPECT_EQ(encode_frame({}), bytes({0, 0, 0, 0}));
  const std::string big(300, 'x');
  const std::string f = encode_frame({big});
  // 300 characters and one NUL make 301 = 1 * 256 + 45, a length that needs two bytes and so shows
  // the byte order.
  EXPECT_EQ(f.substr(0, 4), bytes({0, 0, 1, 45}));  // 301 bytes
  EXPECT_EQ(f.size(), 305u);
}

// The four prefix bytes stand outside the frame and are not counted; the length 9 covers just the
// version text.
TEST(Framing, GreetingIsRawPrefixThenFramedVersionRange) {
  const std::string g = encode_greeting(127, 176);
  EXPECT_EQ(g.substr(0, 4), std::string("API\0", 4));
  EXPECT_EQ(g.substr(4, 4), bytes({0, 0, 0, 9}));
  EXPECT_EQ(g.substr(8), "v127..176");  // no NUL after the version text
}

// Splits the stream of three frames at each possible position, inside length prefixes too, and
// expects the same messages every time. The first and last cuts also cover appending nothing.
TEST(FrameBuffer, RoundTripsFramesCutAtEveryByte) {
  const std::vector<std::vector<std::string>> messages = {{"9", "1", "17"}, {"15", "1", "DU1,DU2"}, {"4", "2", "-1", "2104", "ok", ""}};
  std::string stream;
  for (const auto& m : messages) stream += encode_frame(m);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameBuffer buffer;
    std::vector<std::vector<std::string>> got;
    // Takes frames until none is complete. A failed ASSERT leaves just this lambda, not the test.
    auto drain = [&] {
      while (true) {
        auto frame = buffer.next();
        ASSERT_TRUE(frame.ok());
        if (!*frame) return;
        auto fields = split_fields(**frame);
        ASSERT_TRUE(fields.ok());
        got.emplace_back(fields->begin(), fields->end());
      }
    };
    buffer.append(std::string_view(stream).substr(0, cut));
    drain();
    buffer.append(std::string_view(stream).substr(cut));
    drain();
    EXPECT_EQ(got, messages) << "cut at " << cut;
    EXPECT_EQ(buffer.buffered(), 0u);
  }
}

// The prefix promises ten bytes, of which three and then five are present. An incomplete frame is
// a successful result holding no value, not an error.
TEST(FrameBuffer, TruncatedFrameWaitsForMoreBytes) {
  FrameBuffer buffer;
  buffer.append(bytes({0, 0, 0, 10}) + "abc");
  auto frame = buffer.next();
  ASSERT_TRUE(frame.ok());
  EXPECT_FALSE(frame->has_value());
  buffer.append(bytes({0, 0}));  // a short length prefix stays pending too
  EXPECT_FALSE(buffer.next()->has_value());
}

// 0x00FFFFFF is accepted and waits for its payload, while 0x01000000, which is 16777216, is
// refused. After a bad length the frame boundaries are unknown, so the valid frame behind it must
// not be returned.
TEST(FrameBuffer, OversizedLengthIsAFinalError) {
  FrameBuffer buffer;
  buffer.append(bytes({0, 0xFF, 0xFF, 0xFF}) + "x");  // exactly the limit: fine, waits
  EXPECT_TRUE(buffer.next().ok());
  FrameBuffer corrupt;
  corrupt.append(bytes({1, 0, 0, 0}) + encode_frame({"9", "1", "1"}));
  auto first = corrupt.next();
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().text().find("16777216"), std::string::npos);
  EXPECT_FALSE(corrupt.next().ok());  // no resynchronising on what follows
}

// Each frame is consumed before the next arrives, so nothing may remain counted as buffered after
// 20000 rounds.
TEST(FrameBuffer, ManyFramesDoNotGrowTheBufferWithoutBound) {
  FrameBuffer buffer;
  const std::string frame = encode_frame({"49", "1", "1700000000"});
  for (int i = 0; i < 20000; ++i) {
    buffer.append(frame);
    auto f = buffer.next();
    ASSERT_TRUE(f.ok() && f->has_value());
  }
  EXPECT_EQ(buffer.buffered(), 0u);
}

// Each NUL ends one field, so five bytes with three NULs give three fields. An empty payload has
// no terminator and is refused, whereas a single NUL is one empty field.
TEST(SplitFields, EmptyFieldsKeptAndMissingTerminatorRejected) {
  auto f = split_fields(std::string("a\0\0b\0", 5));
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f->size(), 3u);
  EXPECT_EQ((*f)[0], "a");
  EXPECT_EQ((*f)[1], "");
  EXPECT_EQ((*f)[2], "b");
  EXPECT_FALSE(split_fields("abc").ok());
  EXPECT_FALSE(split_fields(std::string("a\0b", 3)).ok());
  EXPECT_FALSE(split_fields("").ok());
  auto lone = split_fields(std::string("\0", 1));
  ASSERT_TRUE(lone.ok());
  EXPECT_EQ(lone->size(), 1u);
}

}  // namespace
}  // namespace orvane::ibkr::tws
