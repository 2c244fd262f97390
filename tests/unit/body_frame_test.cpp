/*
 * Checks a framing in which the last byte is a flag, 0 for a chunk and 1 for the end of the body,
 * so a chunk of n bytes becomes n + 1.
 */
#include "services/body_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vorn {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

TEST(BodyFrameTest, ChunksRoundTripWithTheirFlag) {
  // The chunks that themselves end in 0 or 1 show that only the final byte of the frame is read as
  // the flag.
  for (const Bytes& chunk : {Bytes{}, Bytes{0}, Bytes{1}, Bytes{0x41, 0x00, 0x01, 0xff}}) {
    const Bytes frame = encodeBodyChunk(chunk);
    EXPECT_EQ(frame.size(), chunk.size() + 1);
    EXPECT_EQ(frame.back(), 0);
    const auto decoded = decodeBodyFrame(frame);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->ended);
    EXPECT_EQ(Bytes(decoded->chunk.begin(), decoded->chunk.end()), chunk);
  }
  EXPECT_THAT(encodeBodyEnd(), ElementsAre(1));
}

TEST(BodyFrameTest, EndFlagIgnoresTheBytesBeforeIt) {
  const auto end = decodeBodyFrame(Bytes{7, 8, 9, 1});
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->ended);
  EXPECT_TRUE(end->chunk.empty());
}

TEST(BodyFrameTest, RefusesFramesWithoutAValidFlag) {
  EXPECT_FALSE(decodeBodyFrame(Bytes{}));
  EXPECT_FALSE(decodeBodyFrame(Bytes{2}));
  EXPECT_FALSE(decodeBodyFrame(Bytes{0, 0xff}));
}

}  // namespace
}  // namespace vorn
