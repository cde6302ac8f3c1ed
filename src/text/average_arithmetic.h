// Arithmetic with a 64-bit significand, the precision in which the run's
// average is defined, the same on every machine.
//
// `long double` has that precision only on x86 (the 80-bit extended
// format); on arm64 it has 113 bits, on armhf and in MSVC 53. Most results
// do not care: a difference of two clock readings, or a count of hundredths
// divided by 100, is exact or rounds the same in any precision of 53 bits or
// more. The average does care: thousandths per message are rounded down,
// and when the exact quotient is a whole number (0.25 s over 125 messages is
// exactly 2 thousandths) the rounding of the two steps decides whether it
// lands on it or just below. So that one computation is done here, step by
// step, with integers.
#ifndef GUMBIT_TEXT_AVERAGE_ARITHMETIC_H_
#define GUMBIT_TEXT_AVERAGE_ARITHMETIC_H_

#include <cstdint>

namespace gumbit {

/// The largest whole number not above seconds / count * 1000, each of the
/// two operations rounded to a 64-bit significand, to nearest, ties to
/// even. `count` is above 0; `seconds` is finite and below 2^40.
int64_t ThousandthsPerMessage(float seconds, int64_t count);

}  // namespace gumbit

#endif  // GUMBIT_TEXT_AVERAGE_ARITHMETIC_H_
