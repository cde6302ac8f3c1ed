/*
 * Checks byte-level helpers for upper case, case-blind comparison, control codes and trimming.
 * Helpers that judge a single byte are run over all 256 values, so a change to an unexpected byte
 * is caught too. AllBytes supplies the same range as one string, to check order and length.
 * Literals with a NUL inside carry the s suffix, which keeps their full length.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dos/stop.h"

namespace gumbit {
namespace {

using namespace std::string_literals;

// Every byte value once, 0 to 255 in order.
std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an 8-bit char could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST(TextTest, UpperCaseChangesOnlyAsciiLetters) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    const std::string out = UpperCase(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(out.size(), 1u);
    // Plain char may be signed, so byte 200 could read back as -56; the cast restores 0 to 255.
    EXPECT_EQ(static_cast<unsigned char>(out[0]), expected);
    EXPECT_EQ(UpperByte(static_cast<unsigned char>(c)), expected);
  }
  // All at once: the length stays, NUL and 255 included.
  const std::string all = UpperCase(AllBytes());
  ASSERT_EQ(all.size(), 256u);
  // Position equals byte value here, so offsets 97 to 122 are exactly a to z.
  EXPECT_EQ(all.substr(0, 97), AllBytes().substr(0, 97));
  EXPECT_EQ(all.substr(97, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(all.substr(123), AllBytes().substr(123));
  EXPECT_EQ(UpperCase(""), "");
}

TEST(TextTest, EqualAnyCaseFoldsOnlyAsciiLetters) {
  struct Row {
    std::string a, b;
    bool equal;
  };
  // The pairs @ and backquote, [ and {, and \xe9 and \xc9 differ by 32, just as a and A do, so
  // folding on that difference alone would wrongly match them.
  const Row rows[] = {
      {"GumBit.Dat", "GUMBIT.DAT", true}, {"", "", true},
      {"a", "A", true},                   {"a", "", false},
      {"ab", "a", false},                 {"\xe9"s, "\xc9"s, false},
      {"a\0b"s, "A\0B"s, true},           {"a\0b"s, "a b", false},
      {"@", "`", false},                  {"[", "{", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " ~ " + row.b);
    EXPECT_EQ(EqualAnyCase(row.a, row.b), row.equal);
    EXPECT_EQ(EqualAnyCase(row.b, row.a), row.equal);
  }
}

TEST(TextTest, ControlCodesAreTheBytesBelowBlank) {
  const std::string all = AllBytes();
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_EQ(IsControlCode(byte), c < 32);
    EXPECT_EQ(IsBlankOrControlCode(byte), c <= 32);
    EXPECT_EQ(IsControlCodeOrDel(byte), c < 32 || c == 127);
    EXPECT_EQ(IsBlankControlCodeOrDel(byte), c <= 32 || c == 127);
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(WithoutControlCodes(one), c < 32 ? "" : one);
  }
  // Order kept: exactly the bytes from the blank on, 128 to 255 included.
  EXPECT_EQ(WithoutControlCodes(all), all.substr(32));
  EXPECT_EQ(WithoutControlCodes(""), "");
}

TEST(TextTest, WithoutControlCodesOnTheSenderField) {
  // A 36-byte sender field: the NUL padding goes, the blank stays.
  std::string sender = "Bob Dunce";
  // The name takes nine characters, leaving 27 NULs that count as part of the string.
  sender.resize(36, '\0');
  EXPECT_EQ(WithoutControlCodes(sender), "Bob Dunce");
  EXPECT_EQ(WithoutControlCodes("\x01\x1f \x7f\xff"s), " \x7f\xff");
}

TEST(TextTest, TrimRemovesBlanksOnlyNeverTabs) {
  struct Row {
    std::string in, left, right;
  };
  // Trimming stops at the first character that is not a blank, so a tab shields the blanks behind
  // it: "a\t " loses its last blank on the right but keeps the tab.
  const Row rows[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" ", "", ""},
      {"abc", "abc", "abc"},
      {"  a b  ", "a b  ", "  a b"},
      {"\t a \t", "\t a \t", "\t a \t"},
      {" \ta", "\ta", " \ta"},
      {"a\t ", "a\t ", "a\t"},
      {"  \t  ", "\t  ", "  \t"},
      {"\0 a \0"s, "\0 a \0"s, "\0 a \0"s},
      {" \r\n ", "\r\n ", " \r\n"},
      {" \xff ", "\xff ", " \xff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.in));
    EXPECT_EQ(TrimLeft(row.in), row.left);
    EXPECT_EQ(TrimRight(row.in), row.right);
  }
}

}  // namespace
}  // namespace gumbit
