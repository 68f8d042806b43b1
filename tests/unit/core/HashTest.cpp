// The table hash against lookup3's published values.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Hash.h"

TEST(Hash, PublishedLookup3Values) {
  const char* text = "Four score and seven years ago";
  // hashlittle(text, 30, 0) = 0x17770551 in lookup3's own self-test.
  EXPECT_EQ(hash(text, std::strlen(text), 31), 0x17770551u & 0x7fffffffu);
  EXPECT_EQ(hash(text, std::strlen(text), 16), 0x0551u);
}

TEST(Hash, EmptyKeyAndMasks) {
  EXPECT_EQ(hash("", 0, 16), 0xbeefu);
  EXPECT_EQ(hash("", 0, 31), 0xdeadbeefu & 0x7fffffffu);
  EXPECT_EQ(hash("", 0, 0), 0u);
  EXPECT_EQ(hash("", 0, 32), 0u);
}

TEST(Hash, AlignmentDoesNotMatter) {
  alignas(8) unsigned char buffer[40];
  const unsigned char key[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  std::memcpy(buffer, key, 13);
  const uint32_t aligned = hash(buffer, 13, 20);
  std::memcpy(buffer + 3, key, 13);
  EXPECT_EQ(hash(buffer + 3, 13, 20), aligned);
  // 12 and 13 byte keys take different paths (one block mixed only by final).
  EXPECT_NE(hash(key, 12, 31), hash(key, 13, 31));
}
