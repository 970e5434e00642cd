// Password scrambling: the stored form and its reversal.
#include <gtest/gtest.h>

#include "zel/catalogue/scramble.h"

namespace {

TEST(Scramble, KnownFormAndRoundTrip) {
  // z = 9*13+5, e = 7*13+10, l = 8*13+4; odd positions "-#", even "|@"; reversed.
  EXPECT_EQ(zel::ScramblePassword("zel", zel::kRootFactor), "#4-8@01|7#5-9");
  EXPECT_EQ(zel::UnscramblePassword("#4-8@01|7#5-9", zel::kRootFactor), "zel");
  EXPECT_EQ(zel::ScramblePassword("", 7), "");
  EXPECT_EQ(zel::UnscramblePassword("", 7), "");
  for (int factor : {zel::kConnectFactor, zel::kUserFactor, zel::kRightsFactor, zel::kRootFactor}) {
    for (std::string plain : {"a", "secret", "P@ss|w~rd#-1", "abcdefghijklm", "口令"}) {
      SCOPED_TRACE(plain);
      EXPECT_EQ(zel::UnscramblePassword(zel::ScramblePassword(plain, factor), factor), plain);
    }
  }
}

TEST(Scramble, HugeStoredNumbersGiveTheirLowByte) {
  // q 2000000000 and r 65 ("2000000000-65#", reversed): q * 11 overflows an
  // int; the byte is the low 8 bits of 22000000065, 0x41.
  EXPECT_EQ(zel::UnscramblePassword("#56-0000000002", 11), "A");
  // Digits beyond any int are held at its limit, and still give one byte each.
  EXPECT_EQ(zel::UnscramblePassword("#0-99999999999999999999@0|99999999999", 1000).size(), 2u);
}

}  // namespace
