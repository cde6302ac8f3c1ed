/*
 * Pins down, value by value, how numbers and clock readings become text and how text becomes a
 * number. Most tests walk a local table of rows under a scoped trace that names the failing row,
 * so a new case is one more table entry. Clock readings come from the At helper. The last test
 * joins two steps, handing a ParseNumber result to TryRoundToInteger.
 */
#include "text/numbers_and_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/clock_reading.h"
#include "test_util.h"

namespace gumbit {
namespace {

using namespace std::string_literals;

TEST(NumbersAndTimesTest, FormatSingleTable) {
  struct Row {
    float value;
    const char* expected;
  };
  // The text holds at most seven significant digits, behind a blank or a minus sign. A value below
  // one stays in plain form while seven decimals suffice: 0.0546875 fits, but 0.05078125 needs
  // eight and becomes 5.078125E-02. From ten million up the exponent form takes over.
  const Row rows[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.05f, " .05"},            // held slightly above 0.05
      {12.3f, " 12.3"},           // held slightly above 12.3
      {86399.9f, " 86399.9"},     // held as 86399.8984375
      {86399.99f, " 86399.99"},   // held as 86399.9921875
      {-86399.0f, "-86399"},
      {0.001f, " .001"},
      {0.005f, " .005"},          // held slightly below 0.005
      {0.0005f, " .0005"},
      {0.0000001f, " .0000001"},
      {0.00000001f, " 1E-08"},
      {0.0546875f, " .0546875"},
      {0.05078125f, " 5.078125E-02"},
      {0.01234567f, " 1.234567E-02"},
      {1234567.0f, " 1234567"},
      {1000000.0f, " 1000000"},
      {12345678.0f, " 1.234568E+07"},
      {10000000.0f, " 1E+07"},
      {-0.5f, "-.5"},
      // Beyond the usual examples.
      {1.0f, " 1"},
      {-7.25f, "-7.25"},
      {9999999.0f, " 9999999"},
      {16777216.0f, " 1.677722E+07"},
      {1234568.5f, " 1234569"},         // an exact half rounds up, not to even
      {12345685.0f, " 1.234569E+07"},
      {0.0099999998f, " .01"},          // 9999999|7...: the carry gives one digit
      {0.099999994f, " 9.999999E-02"},  // 9999999|4...: no carry, 8 decimals
      {0.109375f, " .109375"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
  };
  static_assert(86399.9f == 86399.8984375f, "nearest float of 86399.9");
  static_assert(86399.99f == 86399.9921875f, "nearest float of 86399.99");
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.value) + " expects \"" +
                 row.expected + "\"");
    EXPECT_EQ(FormatSingle(row.value), row.expected);
  }
}

ClockReading At(int hour, int minute, int second, int hundredths) {
  return testing::ClockAt(hour, minute, second, hundredths);
}

TEST(NumbersAndTimesTest, ClockSecondsIsTheNearestFloat) {
  EXPECT_EQ(ClockSeconds(At(0, 0, 0, 0)), 0.0f);
  EXPECT_EQ(ClockSeconds(At(10, 0, 0, 0)), 36000.0f);
  // Floats between 32768 and 65536 lie 1/256 apart. The .05 is 12.8 steps, which rounds to 13, or
  // .05078125; the .11 below is 28.16 steps and rounds to 28, or .109375. EXPECT_EQ allows no
  // tolerance, so a second rounding on the way would show.
  EXPECT_EQ(ClockSeconds(At(10, 0, 0, 5)), 36000.05078125f);
  EXPECT_EQ(ClockSeconds(At(10, 0, 0, 11)), 36000.109375f);
  EXPECT_EQ(ClockSeconds(At(23, 59, 59, 99)), 86399.9921875f);
  EXPECT_EQ(ClockSeconds(At(0, 0, 1, 1)), 1.01f);
  EXPECT_EQ(ClockSeconds(At(4, 33, 4, 0)), 16384.0f);
}

TEST(NumbersAndTimesTest, FormatInteger) {
  struct Row {
    int64_t value;
    const char* expected;
  };
  // 40000 and -40000 lie outside 16 bits and must come through without wrapping.
  const Row rows[] = {
      {0, " 0"},         {7, " 7"},           {-7, "-7"},
      {32767, " 32767"}, {-32768, "-32768"},  {10, " 10"},
      {40000, " 40000"}, {-40000, "-40000"},  {1000000, " 1000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(FormatInteger(row.value), row.expected);
  }
}

TEST(NumbersAndTimesTest, FormatDate) {
  struct Row {
    int year, month, day;
    const char* expected;
  };
  const Row rows[] = {
      {1994, 3, 7, "03-07-1994"},   {1980, 1, 1, "01-01-1980"},
      {1999, 12, 31, "12-31-1999"}, {2000, 1, 1, "01-01-2000"},
      {2026, 12, 22, "12-22-2026"}, {2009, 10, 5, "10-05-2009"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // At takes only a time of day, so the row's date is written over the reading afterwards.
    ClockReading now = At(12, 0, 0, 0);
    now.year = row.year;
    now.month = row.month;
    now.day = row.day;
    EXPECT_EQ(FormatDate(now), row.expected);
  }
}

TEST(NumbersAndTimesTest, FormatTimeRoundsHalfASecondUp) {
  struct Row {
    ClockReading now;
    const char* expected;
  };
  // Fifty hundredths push the time up a full second and the carry runs on through the minutes:
  // 10:59:59.50 becomes 11:00:00, while 49 hundredths are dropped.
  const Row rows[] = {
      {At(0, 0, 0, 0), "00:00:00"},
      {At(9, 5, 7, 49), "09:05:07"},
      {At(9, 5, 7, 50), "09:05:08"},
      {At(12, 34, 59, 50), "12:35:00"},
      {At(10, 59, 59, 50), "11:00:00"},
      {At(23, 59, 59, 49), "23:59:59"},
      {At(23, 59, 59, 50), "24:00:00"},  // the hours do not wrap
      {At(23, 59, 59, 99), "24:00:00"},
      {At(23, 59, 58, 99), "23:59:59"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(FormatTime(row.now), row.expected);
  }
}

TEST(NumbersAndTimesTest, ParseNumberTable) {
  struct Row {
    // A std::string keeps its length, so the last row really holds a NUL and a 5; a const char*
    // would end at the NUL and test empty text.
    std::string text;
    double expected;
  };
  // Reading stops at the first character that cannot continue the number, and what came before
  // counts: 12AB gives 12, no digits give 0. Blanks are skipped even between digits. D marks an
  // exponent just as E does. The NUL literal is split because \05 would be one octal escape.
  const Row rows[] = {
      {"123", 123},
      {"12AB", 12},
      {"ABC", 0},
      {"1E3", 1000},
      {"2D2", 200},
      {"1 2", 12},
      {"", 0},
      {"-5", -5},
      {"+7", 7},
      {"0012", 12},
      {"&H1F", 31},
      {"&O17", 15},
      {"&17", 15},       // the ampersand alone: octal
      {"&O19", 1},       // 9 is no octal digit
      {"&HFG", 15},
      {".5", 0.5},
      {"1.2.3", 1.2},    // a second point ends the number
      {"123.MSG", 123},  // as in a message file name
      {"1e-2", 0.01},
      {"1d+2", 100},
      {"1E", 1},
      {"-", 0},
      {".", 0},
      {"  \t\n42", 42},
      {"\r5", 5},
      {"1\r2", 12},
      {"- 5", -5},
      {"1 E 3", 1000},
      {"4,5", 4},
      {"\0" "5"s, 0},  // NUL is no blank
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text));
    EXPECT_DOUBLE_EQ(ParseNumber(row.text), row.expected);
  }
}

TEST(NumbersAndTimesTest, TryRoundToIntegerHalvesGoToEven) {
  struct Row {
    double value;
    int16_t expected;
  };
  // The limits apply to the rounded value: 32767.4 exceeds 32767 yet is accepted, because it
  // rounds down to it.
  const Row rows[] = {
      {2.5, 2},       {3.5, 4},        {-2.5, -2},        {0.5, 0},
      {1.5, 2},       {-0.5, 0},       {-1.5, -2},        {2.4999, 2},
      {2.5001, 3},    {123, 123},      {32767.4, 32767},  {32766.5, 32766},
      {-32768.4, -32768},              {-32768.0, -32768},
      {-32768.5, -32768},  // halfway: the even neighbour is still in range
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.value));
    // Comparing whole optionals turns an empty result into an ordinary failure, with no value read
    // from it.
    EXPECT_EQ(TryRoundToInteger(row.value),
              std::optional<int16_t>(row.expected));
  }
}

TEST(NumbersAndTimesTest, TryRoundToIntegerOutside16BitsGivesNothing) {
  // 32767.5 is halfway and its even neighbour, 32768, no longer fits; -32768.6 rounds to -32769.
  // In C++ casting an out-of-range double to an integer is undefined, so the range must be settled
  // before the cast.
  const double values[] = {32767.5,  32768.0, 40000.0,
                           -32768.6, -32769.0, -32769.5,
                           1e300,    HUGE_VAL, -HUGE_VAL,
                           std::numeric_limits<double>::quiet_NaN()};
  for (double value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    EXPECT_EQ(TryRoundToInteger(value), std::nullopt);
  }
  // A file name whose number is too large for a double reads as infinity.
  EXPECT_EQ(TryRoundToInteger(ParseNumber("1E999.MSG")), std::nullopt);
}

}  // namespace
}  // namespace gumbit
