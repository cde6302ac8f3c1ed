// The run's timing arithmetic: elapsed time between two clock readings
// (midnight included) and the average per message, as the statistics lines
// print them.
#include "run/run_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "text/numbers_and_times.h"
#include "test_util.h"

namespace gumbit {
namespace {

// Tables of clock readings and message counts are run through the timing functions, and the
// results are compared as numbers, as printed text, or both. A reading goes through ClockSeconds,
// a pair of those through ElapsedSeconds, and an elapsed time with a message count through
// AverageSeconds; FormatSingle gives the printed form.
ClockReading At(int hour, int minute, int second, int hundredths) {
  return testing::ClockAt(hour, minute, second, hundredths);
}

TEST(RunClockTest, ElapsedSecondsBetweenTwoReadings) {
  struct Row {
    const char* label;
    ClockReading start, end;
    float seconds;
    const char* text;
  };
  // The odd fractions come from single precision. Around 36000 seconds (10:00) neighbouring values
  // lie 1/256 apart, so .05 becomes 13/256 = 0.05078125 and .11 becomes 28/256 = 0.109375. Above
  // 65536 the step is 1/128, so .99 becomes 127/128 = .9921875.
  const Row rows[] = {
      {"no time at all", At(10, 0, 0, 0), At(10, 0, 0, 0), 0.0f, " 0"},
      {"two seconds", At(10, 0, 0, 0), At(10, 0, 2, 0), 2.0f, " 2"},
      {"a twentieth: the readings' own steps show", At(10, 0, 0, 0),
       At(10, 0, 0, 5), 0.05078125f, " 5.078125E-02"},
      {"eleven hundredths", At(10, 0, 0, 0), At(10, 0, 0, 11), 0.109375f,
       " .109375"},
      {"from midnight to the last hundredth", At(0, 0, 0, 0),
       At(23, 59, 59, 99), 86399.9921875f, " 86399.99"},
      {"across midnight", At(23, 59, 59, 0), At(0, 0, 1, 50), 2.5f, " 2.5"},
      {"across midnight by one hour each side", At(23, 0, 0, 0),
       At(1, 0, 0, 0), 7200.0f, " 7200"},
      {"across midnight from the last hundredth", At(23, 59, 59, 99),
       At(0, 0, 0, 0), 0.0078125f, " .0078125"},
      {"nearly a whole day, ending just before the start", At(12, 0, 0, 0),
       At(11, 59, 59, 0), 86399.0f, " 86399"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // An end smaller than the start counts as the next day: 1.5 - 86399 + 86400 = 2.5. Equal
    // readings give 0, not a whole day.
    const float elapsed =
        ElapsedSeconds(ClockSeconds(row.start), ClockSeconds(row.end));
    // Exact comparison works because the expected values are binary fractions that a float holds
    // without rounding.
    EXPECT_EQ(elapsed, row.seconds);
    EXPECT_EQ(FormatSingle(elapsed), row.text);
  }
}

TEST(RunClockTest, AverageIsRoundedDownToWholeThousandths) {
  struct Row {
    float elapsed;
    int64_t messages;
    const char* text;
  };
  const Row rows[] = {
      // 666.67 thousandths go down to 666, never up to 667.
      {2.0f, 3, " .666"},
      {1.0f, 3, " .333"},
      {5.0f, 6, " .833"},
      {0.05078125f, 3, " .016"},
      {0.05078125f, 1, " .05"},
      {0.0f, 7, " 0"},
      {1.0f, 32767, " 0"},
      {86399.9921875f, 1, " 86399.99"},
      // Over 1000 messages the elapsed seconds are the whole thousandths k:
      // the average prints as k / 1000 held in single precision.
      {0.0f, 1000, " 0"},
      {5.0f, 1000, " .005"},
      {7.0f, 1000, " .007"},
      {666.0f, 1000, " .666"},
      {1000.0f, 1000, " 1"},
      {1757.0f, 1000, " 1.757"},
      {12345678.0f, 1000, " 12345.68"},
  };
  for (const Row& row : rows) {
    // Several rows share an elapsed time or a count, so the trace gives both.
    SCOPED_TRACE(::testing::PrintToString(row.elapsed) + " / " +
                 std::to_string(row.messages));
    EXPECT_EQ(FormatSingle(AverageSeconds(row.elapsed, row.messages)),
              row.text);
  }
  // The printed text shows at most seven digits, so this also pins the value itself to the float
  // nearest 0.666.
  EXPECT_EQ(AverageSeconds(2.0f, 3), static_cast<float>(0.666L));
}

}  // namespace
}  // namespace gumbit
