// The console: byte 255 shown as a blank, every other byte as it is, and
// one counted line per PrintLine, whatever the line holds.
#include "output/console.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_platform.h"

namespace gumbit::testing {
namespace {

using namespace std::string_literals;

TEST(ConsoleTest, WhatIsShownAndWhatIsCounted) {
  enum class Step { kPrintLine, kBell };
  struct Row {
    const char* label;
    Step step;
    // A std::string, not a const char*, because one row holds a NUL: its literals carry the s
    // suffix, without which the text would end at "b".
    std::string text;
    std::string shown;
    int64_t counted;
  };
  const Row rows[] = {
      {"a line gets LF CR", Step::kPrintLine, "Hello", "Hello\n\r", 1},
      {"an empty line still counts", Step::kPrintLine, "", "\n\r", 1},
      {"inner line breaks count once", Step::kPrintLine, "\n\rone\n\rtwo",
       "\n\rone\n\rtwo\n\r", 1},
      {"255 becomes a blank, NUL and 254 stay", Step::kPrintLine,
       "a\xff" "b\0c\xfe\xff"s, "a b\0c\xfe \n\r"s, 1},
      {"the bell counts nothing", Step::kBell, "", "\a", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform platform;
    // Starts at 5 rather than 0, so that a Console that reset the caller's counter instead of
    // adding to it would fail: one PrintLine must leave 6, the bell 5.
    int64_t lines = 5;
    Console console(platform, lines);
    switch (row.step) {
      case Step::kPrintLine: console.PrintLine(row.text); break;
      case Step::kBell: console.SoundBell(); break;
    }
    // The platform's string holds only what has reached WriteConsole, so flush before comparing.
    console.Flush();
    EXPECT_EQ(platform.console, row.shown);
    EXPECT_EQ(lines, 5 + row.counted);
  }
}

TEST(ConsoleTest, LinesAfterOneAnotherKeepNothingOfTheLast) {
  MemoryPlatform platform;
  int64_t lines = 0;
  Console console(platform, lines);
  // The longest line goes first: if the shorter ones reused its bytes or length, some of the 300
  // L's would show up again after them.
  console.PrintLine(std::string(300, 'L') + "\xff");
  console.PrintLine("\xff\xffx\x80");
  console.PrintLine("s");
  console.PrintLine("\xff");
  console.Flush();
  EXPECT_EQ(platform.console,
            std::string(300, 'L') + " \n\r  x\x80\n\rs\n\r \n\r"s);
  EXPECT_EQ(lines, 4);
}

}  // namespace
}  // namespace gumbit::testing
