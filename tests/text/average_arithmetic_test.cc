// The average's arithmetic with a 64-bit significand, on every machine.
#include "text/average_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace gumbit::testing {
namespace {

TEST(AverageArithmeticTest, ThousandthsPerMessage) {
  struct Row {
    float seconds;
    int64_t count;
    int64_t expected;
  };
  const Row rows[] = {
      {2.0f, 3, 666},
      {1.0f, 3, 333},
      {0.05078125f, 3, 16},
      {0.05078125f, 1, 50},
      {0.0f, 7, 0},
      {86399.99f, 1, 86399992},
      {1.0f, 32767, 0},
      // Exact quotients whole numbers of thousandths: the two roundings to
      // 64 bits land just below them (53 bits, or 113, land on or above
      // some of them instead).
      {0.25f, 125, 1},
      {0.25f, 250, 0},
      {0.5f, 125, 3},
      {0.5f, 250, 1},
      {0.5f, 500, 0},
      {15.75f, 125, 125},
      {15.75f, 250, 62},
      {31.5f, 125, 251},
      {31.5f, 250, 125},
      {40.75f, 5, 8149},
      // ... and on them, where the quotient rounds up or is exact.
      {0.5f, 5, 100},
      {0.375f, 3, 125},
      {-0.25f, 125, -2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.seconds) + " / " +
                 std::to_string(row.count));
    EXPECT_EQ(ThousandthsPerMessage(row.seconds, row.count), row.expected);
  }
}

// Where the compiler's long double is the 80-bit extended format, it is the
// reference: every elapsed time of whole hundredths up to 30 s (also the
// single-precision neighbours of each) over 1 to 400 messages.
TEST(AverageArithmeticTest, AgreesWithTheExtendedFormatWhereTheMachineHasIt) {
  if (std::numeric_limits<long double>::digits != 64)
    GTEST_SKIP() << "long double here has "
                 << std::numeric_limits<long double>::digits
                 << " significand bits; the table above covers this machine";
  int differences = 0;
  for (int hundredths = 0; hundredths <= 3000; ++hundredths) {
    const float centre = static_cast<float>(hundredths / 100.0L);
    for (float seconds : {centre, std::nextafter(centre, 0.0f),
                          std::nextafter(centre, 1e9f)}) {
      for (int64_t count = 1; count <= 400; ++count) {
        const auto reference = static_cast<int64_t>(std::floor(
            static_cast<long double>(seconds) / static_cast<long double>(count) *
            1000.0L));
        if (ThousandthsPerMessage(seconds, count) != reference &&
            ++differences <= 5)
          ADD_FAILURE() << seconds << " / " << count << ": reference "
                        << reference;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace gumbit::testing
