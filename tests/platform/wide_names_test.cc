// Names between bytes and UTF-16: every name the system can list comes back
// to the same units.
#include "platform/wide_names.h"

#include <gtest/gtest.h>

#include <random>

namespace gumbit {
namespace {

TEST(WideNamesTest, BytesAndUnits) {
  struct Row {
    const char* label;
    std::string bytes;
    std::u16string wide;
  } rows[] = {
      {"ASCII", "12.MSG", u"12.MSG"},
      {"two bytes", "\xc3\xa9t\xc3\xa9.msg", u"\u00e9t\u00e9.msg"},
      {"three bytes", "\xe2\x82\xac", u"\u20ac"},
      {"a pair", "\xf0\x9f\x93\xa8", u"\U0001F4E8"},
      {"a lone high surrogate", "\xed\xa0\x80x", std::u16string{0xD800, u'x'}},
      {"a lone low surrogate", "\xed\xbf\xbf", std::u16string{0xDFFF}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(WideFromBytes(row.bytes), row.wide);
    EXPECT_EQ(BytesFromWide(row.wide), row.bytes);
  }
}

TEST(WideNamesTest, BytesThatAreNotUtf8StandForLatin1) {
  // An old 8-bit control file: 0xE9 alone, a cut sequence, an overlong one,
  // a code point above U+10FFFF.
  EXPECT_EQ(WideFromBytes("caf\xe9"), u"caf\u00e9");
  EXPECT_EQ(WideFromBytes("\xc3"), u"\u00c3");
  EXPECT_EQ(WideFromBytes("\xc0\xaf"), (std::u16string{0xC0, 0xAF}));
  EXPECT_EQ(WideFromBytes("\xf4\x90\x80\x80").size(), 4u);
  EXPECT_EQ(WideFromBytes(std::string("a\0b", 3)), (std::u16string{u'a', 0, u'b'}));
}

TEST(WideNamesTest, EveryUnitSequenceRoundTrips) {
  std::mt19937 random(13);
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> unit(0, 0xFFFF);
  std::uniform_int_distribution<int> surrogate(0xD800, 0xDFFF);
  for (int i = 0; i < 20000; ++i) {
    std::u16string wide;
    for (int n = length(random); n > 0; --n) {
      switch (kind(random)) {
        case 0: wide += static_cast<char16_t>(unit(random) & 0x7F); break;
        case 1: wide += static_cast<char16_t>(surrogate(random)); break;
        default: wide += static_cast<char16_t>(unit(random)); break;
      }
    }
    ASSERT_EQ(WideFromBytes(BytesFromWide(wide)), wide) << i;
  }
}

}  // namespace
}  // namespace gumbit
