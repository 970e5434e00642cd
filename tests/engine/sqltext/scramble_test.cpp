// Password scrambling round trips and the per-kind factors from the settings.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "zel/catalogue/scramble.h"
#include "zel/engine/scramble_factor.h"

namespace {

const int kBuiltInFactors[] = {zel::kConnectFactor, zel::kUserFactor, zel::kRightsFactor,
                               zel::kRootFactor};

TEST(Scramble, FormatByteForByte) {
  // 'a' = 97 = 13*7+6 gives "13-6#", 'b' = 98 = 14*7+0 gives "14|0@"; reversed.
  EXPECT_EQ(zel::ScramblePassword("ab", 7), "@0|41#6-31");
  EXPECT_EQ(zel::UnscramblePassword("@0|41#6-31", 7), "ab");
  EXPECT_EQ(zel::ScramblePassword("", 7), "");
  // Text after the last "#" (once reversed) is ignored.
  EXPECT_EQ(zel::UnscramblePassword("9-9"
                                    "@0|41#6-31",
                                    7),
            "ab");
}

TEST(Scramble, AsciiPasswordsOf1To15CharactersRoundTrip) {
  const std::string pool = "Az09_!~ pQ#@|-x";
  for (int f : kBuiltInFactors) {
    for (std::size_t len = 1; len <= 15; ++len) {
      std::string plain;
      for (std::size_t i = 0; i < len; ++i) plain += pool[(i * 7 + len) % pool.size()];
      std::string s = zel::ScramblePassword(plain, f);
      EXPECT_LE(s.size(), 99u) << "must fit the 100-byte field";
      EXPECT_EQ(zel::UnscramblePassword(s, f), plain) << f << " " << plain;
    }
  }
}

TEST(Scramble, BytesAbove127RoundTripThroughTheirSign) {
  // A byte above 127 is a negative signed value: q and r carry a "-" sign,
  // which the unscrambling reads back as part of the number.
  for (int f : kBuiltInFactors) {
    for (int b = 1; b < 256; ++b) {
      std::string plain(1, static_cast<char>(b));
      plain += static_cast<char>(255 - b + 1);  // an even byte as well
      EXPECT_EQ(zel::UnscramblePassword(zel::ScramblePassword(plain, f), f), plain)
          << "factor " << f << " byte " << b;
    }
  }
  EXPECT_EQ(zel::ScramblePassword("\xC8", 7), "#0-8-");  // -56 = -8*7+0
  std::string gbk = "密码";
  EXPECT_EQ(zel::UnscramblePassword(zel::ScramblePassword(gbk, 9), 9), gbk);
}

TEST(ScrambleFactor, SettingWithBuiltInDefault) {
  zeltest::Sandbox box;
  zel::Home home(box.path());
  EXPECT_EQ(zel::ConnectFactor(home), zel::kConnectFactor);  // no settings file

  zeltest::WriteBytes(home.SettingsFile(),
                      "[global]\r\nconnectfactor=5\r\nuserfactor=0\r\nend global!\r\n");
  EXPECT_EQ(zel::ConnectFactor(home), 5);
  // A factor below 1 would not unscramble: the built-in value stands.
  EXPECT_EQ(zel::ScrambleFactor(home, "userfactor", zel::kUserFactor), zel::kUserFactor);
  EXPECT_EQ(zel::ScrambleFactor(home, "rootfactor", zel::kRootFactor), zel::kRootFactor);

  std::string s = zel::ScramblePassword("secret", zel::ConnectFactor(home));
  EXPECT_EQ(zel::UnscramblePassword(s, 5), "secret");
}

}  // namespace
