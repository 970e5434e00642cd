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

}  // namespace
