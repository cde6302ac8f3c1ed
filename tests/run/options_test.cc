#include "run/options.h"

#include <gtest/gtest.h>

#include <string>

namespace gumbit {
namespace {

using namespace std::string_literals;

// The five flags as one text, in the order the words are looked for:
// C(lear) N(oKill) H(eader) L(og) R(eset), "-" for a flag not set.
std::string Flags(const RunOptions& o) {
  std::string s = "-----";
  if (o.clear) s[0] = 'C';
  if (o.noKill) s[1] = 'N';
  if (o.headerOnly) s[2] = 'H';
  if (o.log) s[3] = 'L';
  if (o.reset) s[4] = 'R';
  return s;
}

TEST(OptionsTest, WordsAnywhereInTheTail) {
  struct Row {
    std::string tail;
    const char* flags;
  };
  const Row rows[] = {
      {"", "-----"},
      {"   ", "-----"},
      {"no options here", "-----"},
      {"CLEAR", "C----"},
      {"clear", "C----"},
      {"cLeAr", "C----"},
      {"nokill log", "-N-L-"},
      {"CLEAR NOKILL HEADER LOG RESET", "CNHLR"},
      {"reset log header nokill clear", "CNHLR"},
      // Inside longer words and paths.
      {"NUCLEAR", "C----"},
      {"CATALOG", "---L-"},
      {"C:\\LOGS\\TODAY", "---L-"},
      {"/var/logs/fido", "---L-"},
      {"PRESET", "----R"},
      {"NOKILLHEADER", "-NH--"},
      {"NOKILLOG", "-N-L-"},  // the two words share the L
      {"RESETCLEAR", "C---R"},
      // Near misses.
      {"CLEA", "-----"},
      {"CLE AR", "-----"},
      {"NO KILL", "-----"},
      {"HEAD", "-----"},
      {"L O G", "-----"},
      // Leading blanks go; tabs stay and are ordinary bytes.
      {"      LOG", "---L-"},
      {"\tLOG", "---L-"},
      {"LO\tG", "-----"},
      {"RE\x09SET", "-----"},
      // The tail ends at the first CR or NUL.
      {"CLEAR\rLOG", "C----"},
      {"CLEAR\0LOG"s, "C----"},
      {"\rCLEAR", "-----"},
      {"\0CLEAR"s, "-----"},
      {"   \r CLEAR", "-----"},
      {"LOG\nRESET", "---LR"},  // a line feed does not end it
      // Only a to z change case; other bytes are left alone.
      {"\xe9LOG\xff", "---L-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.tail));
    EXPECT_EQ(Flags(ParseOptions(row.tail)), row.flags);
  }
}

TEST(OptionsTest, NormalisedTail) {
  struct Row {
    std::string tail, normalised;
  };
  const Row rows[] = {
      {"", ""},
      {"   ", ""},
      {"  clear log  ", "CLEAR LOG  "},         // trailing blanks stay
      {"  \tab c", "\tAB C"},                   // blanks before a tab go, the tab stays
      {" \t nokill", "\t NOKILL"},
      {"log\r reset", "LOG"},
      {"a\0b"s, "A"},
      {"x\ny\tz", "X\nY\tZ"},
      {"\xe9\xc9{}`@[]", "\xe9\xc9{}`@[]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.tail));
    EXPECT_EQ(NormaliseCommandTail(row.tail), row.normalised);
  }
}

}  // namespace
}  // namespace gumbit
