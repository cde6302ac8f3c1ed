/*
 * Turns two time-of-day readings into a duration, and a duration into a per-message average,
 * widening to long double for the arithmetic here.
 */
#include "run/run_clock.h"

#include "text/average_arithmetic.h"

namespace gumbit {
namespace {

constexpr long double kSecondsPerDay = 86400.0L;

}  // namespace

float ElapsedSeconds(float start, float end) {
  float elapsed = static_cast<float>(static_cast<long double>(end) -
                                     static_cast<long double>(start));
  // From 86390 to 20 the difference is -86370, and the added day makes it 30; equal readings stay
  // 0.
  if (elapsed < 0)
    elapsed = static_cast<float>(static_cast<long double>(elapsed) +
                                 kSecondsPerDay);
  return elapsed;
}

float AverageSeconds(float elapsed, int64_t messagesSearched) {
  // Thousandths per message, rounded down, held in single precision.
  auto thousandths =
      static_cast<float>(ThousandthsPerMessage(elapsed, messagesSearched));
  // Counts above 16777216 may already have been rounded by the float before this division.
  return static_cast<float>(static_cast<long double>(thousandths) / 1000.0L);
}

}  // namespace gumbit
