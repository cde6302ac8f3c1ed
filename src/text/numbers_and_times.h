// Numbers, dates and times as the program prints and reads them.
//
// Integers print as a sign character ("-", or one blank for zero and above)
// and their digits. Single-precision values print from their exact stored
// value: 16 significant digits (half up), then at most 7 (half up, the 8th
// digit decides), trailing zeros dropped, no zero before the point of a
// value below 1, and exponent form (d.ddddddE+xx) once more than 7 digits
// stand before the point or the last digit lies beyond the 7th decimal.
#ifndef GUMBIT_TEXT_NUMBERS_AND_TIMES_H_
#define GUMBIT_TEXT_NUMBERS_AND_TIMES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gumbit {

struct ClockReading;

/// " 7", "-7", " 0": sign character, then the digits.
std::string FormatInteger(int64_t value);

/// " 12.3", "-.5", " 5.078125E-02", " 1E+07".
std::string FormatSingle(float value);

/// "MM-DD-YYYY", 10 characters.
std::string FormatDate(const ClockReading& now);

/// "HH:MM:SS", 8 characters; hundredths of 50 or more round the second up,
/// carrying into minutes and hours, and the hours do not wrap (24:00:00).
std::string FormatTime(const ClockReading& now);

/// Seconds since midnight, to the hundredth, stored in single precision.
float ClockSeconds(const ClockReading& now);

/// The numeric value at the start of a text: blanks, tabs, CR and LF are
/// skipped before and inside a decimal number; an optional sign, digits with
/// at most one point, an optional exponent (E or D, either case, optional
/// sign). "&H" starts hexadecimal digits, "&O" or "&" alone octal ones.
/// Reading stops at the first byte that cannot continue the number; no
/// number at all gives 0. Never stops the run; a value too large for a
/// double gives infinity.
double ParseNumber(std::string_view text);

/// Nearest whole number, halves to the even neighbour; nothing outside
/// -32768..32767 or for what is not a number (the caller decides whether
/// that is an "Overflow").
std::optional<int16_t> TryRoundToInteger(double value);

}  // namespace gumbit

#endif  // GUMBIT_TEXT_NUMBERS_AND_TIMES_H_
