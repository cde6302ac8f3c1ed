/*
 * Turns integers, singles and clock readings into printed text, and reads numbers back from text.
 * A single is expanded into its exact decimal digits and rounded on that digit string, so no
 * binary rounding creeps into what is printed. Reading goes the other way: a decimal number is
 * rebuilt without its blanks and handed to strtod, while the "&" forms are worked out digit by
 * digit. Nothing is kept between calls.
 */
#include "text/numbers_and_times.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/clock_reading.h"

namespace gumbit {
namespace {

// Exact decimal digits of a float's magnitude: value = digits x 10^exponent.
struct Decimal {
  // The string is never empty once filled; the code that drops zeros and places the point relies
  // on a first digit.
  std::string digits;  // most significant first, no leading zeros
  int exponent = 0;
};

// Multiplies a big-endian decimal digit string by a small factor.
void MultiplyDigits(std::string& digits, int factor) {
  // Works from the last digit to the first, as on paper: "75" by 5 gives 25, write 5 carry 2, then
  // 37, write 7 carry 3, and the carry left over goes in front: "375".
  int carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = (digits[i] - '0') * factor + carry;
    digits[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  while (carry > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// Every finite float is a whole number times a power of two, so its decimal expansion ends and can
// be written out in full. The caller has already dealt with zero and infinity. For 0.375 the
// mantissa is 12582912 and the power -25, giving 12582912 x 5^25 with exponent -25; its trailing
// zeros are still there.
Decimal ExactDecimal(float magnitude) {
  int binaryExponent = 0;
  float fraction = std::frexp(magnitude, &binaryExponent);
  // magnitude = mantissa x 2^(binaryExponent - 24), mantissa below 2^24.
  auto mantissa = static_cast<uint32_t>(std::ldexp(fraction, 24));
  int power = binaryExponent - 24;
  Decimal result;
  result.digits = std::to_string(mantissa);
  if (power >= 0) {
    for (int i = 0; i < power; ++i) MultiplyDigits(result.digits, 2);
  } else {
    // m / 2^k = m x 5^k / 10^k
    for (int i = 0; i < -power; ++i) MultiplyDigits(result.digits, 5);
    result.exponent = power;
  }
  return result;
}

// Each zero removed raises the exponent by one, so the value stays the same: "1500" x 10^-3
// becomes "15" x 10^-1. The last digit is kept even if it is 0.
void DropTrailingZeros(Decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
}

// Keeps `count` significant digits, rounding half up on the next digit.
void RoundToDigits(Decimal& d, size_t count) {
  if (d.digits.size() <= count) return;
  bool up = d.digits[count] >= '5';
  // The exponent must take in the dropped digits before the resize, while the old length is still
  // known.
  d.exponent += static_cast<int>(d.digits.size() - count);
  d.digits.resize(count);
  if (!up) return;
  // The carry runs back through the nines: "12999996" cut to 7 digits is "1299999", the nines turn
  // to zeros and the 2 before them goes up, giving "1300000".
  size_t i = count;
  while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
  if (i == 0) {
    // 99..9 + 1: the single digit 1, one decade higher.
    d.exponent += static_cast<int>(count);
    d.digits = "1";
  } else {
    ++d.digits[i - 1];
  }
}

// Pads to two digits but never cuts a longer number. A single's decimal exponent lies between -45
// and 38, so two digits hold it.
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

bool IsBlankInNumber(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `at` is the position just after the "&". Any byte that is no digit of the base ends the number,
// a blank included, and no digits at all give 0.
double ParseBased(std::string_view text, size_t at) {
  int base = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) {
    ++at;
  }
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    int digit;
    if (c >= '0' && c <= (base == 16 ? '9' : '7')) {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after each digit, so the value before the next step fits 32 bits and the 64-bit
    // product cannot wrap. The infinity returned here makes TryRoundToInteger give nothing.
    if (value > 0xFFFFFFFFu) return HUGE_VAL;
  }
  // Whole numbers in another base are 16-bit two's complement while they
  // fit 16 bits, 32-bit two's complement beyond.
  if (value <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(value));
  // &HFFFF was -1 by the 16-bit rule above; &H10000 arrives here and is 65536, and &HFFFFFFFF is
  // -1 again.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::string FormatInteger(int64_t value) {
  std::string text = value < 0 ? "-" : " ";
  // Negated as unsigned, because the lowest int64_t has no positive counterpart and negating it as
  // signed would overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  text += std::to_string(magnitude);
  return text;
}

std::string FormatSingle(float value) {
  std::string text = value < 0 ? "-" : " ";
  float magnitude = std::fabs(value);
  // A negative zero is not below 0, so it prints as " 0" too.
  if (magnitude == 0) return text + "0";
  if (!std::isfinite(magnitude)) return text + "Inf";

  Decimal d = ExactDecimal(magnitude);
  // For 0.1f the exact digits begin 10000000149011611; 16 digits leave 1000000014901161, 7 leave
  // 1000000, and without the zeros "1" with exponent -1 remains, printed as " .1".
  RoundToDigits(d, 16);
  DropTrailingZeros(d);
  RoundToDigits(d, 7);
  DropTrailingZeros(d);

  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  const int p = n + e;  // digits before the point
  // 1E+07 has one digit and exponent 7, so p is 8. 0.05078125 has p = -1 but exponent -8, one
  // decimal too many, and prints as 5.078125E-02.
  if (p > 7 || e < -7) {
    text += d.digits[0];
    if (n > 1) {
      text += '.';
      text.append(d.digits, 1, std::string::npos);
    }
    // The point now stands after the first digit, so the exponent is one less than the count of
    // digits before the point.
    int shown = p - 1;
    text += 'E';
    text += shown < 0 ? '-' : '+';
    text += TwoDigits(std::abs(shown));
  } else if (p <= 0) {
    // For .005 the digit is "5" and p is -2, so two zeros go between the point and the digit.
    text += '.';
    text.append(static_cast<size_t>(-p), '0');
    text += d.digits;
  } else if (p >= n) {
    // A whole number gets back the zeros that were dropped: "12" with exponent 2 has p = 4 and
    // prints as 1200.
    text += d.digits;
    text.append(static_cast<size_t>(p - n), '0');
  } else {
    text.append(d.digits, 0, static_cast<size_t>(p));
    text += '.';
    text.append(d.digits, static_cast<size_t>(p), std::string::npos);
  }
  return text;
}

// The century is picked separately from the last two digits; years 1900 to 2099 come out as
// themselves.
std::string FormatDate(const ClockReading& now) {
  int year = now.year % 100;
  return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" +
         (now.year < 2000 ? "19" : "20") + TwoDigits(year);
}

std::string FormatTime(const ClockReading& now) {
  int hour = now.hour, minute = now.minute, second = now.second;
  // The second is raised only when the hundredths call for it, as && stops before the ++
  // otherwise.
  if (now.hundredths >= 50 && ++second == 60) {
    second = 0;
    if (++minute == 60) {
      minute = 0;
      ++hour;
    }
  }
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

float ClockSeconds(const ClockReading& now) {
  long hundredths =
      ((now.hour * 60L + now.minute) * 60L + now.second) * 100L + now.hundredths;
  // Exact in extended precision, then rounded once more to single.
  return static_cast<float>(static_cast<long double>(hundredths) / 100.0L);
}

double ParseNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsBlankInNumber(text[at])) ++at;
  // "&" counts only before any sign: "-&H1" finds no decimal digit and reads as 0.
  if (at < text.size() && text[at] == '&') return ParseBased(text, at + 1);

  std::string number;  // rebuilt without the blanks, for strtod
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    number += text[at++];
  }
  bool sawDigit = false, sawPoint = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    // Blanks between digits are dropped, so "1 2.5" reads as 12.5.
    if (IsBlankInNumber(c)) continue;
    if (c >= '0' && c <= '9') {
      number += c;
      sawDigit = true;
    } else if (c == '.' && !sawPoint) {
      number += c;
      sawPoint = true;
    } else {
      break;
    }
  }
  if (!sawDigit) return 0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' ||
                           text[at] == 'D' || text[at] == 'd')) {
    ++at;
    while (at < text.size() && IsBlankInNumber(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      negative = text[at++] == '-';
    long exponent = 0;
    for (; at < text.size(); ++at) {
      char c = text[at];
      if (IsBlankInNumber(c)) continue;
      if (c < '0' || c > '9') break;
      // Stops growing at six digits so that it cannot overflow, while later digits are still read
      // past.
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    // Always written as "e", since strtod does not know the D form; a missing exponent becomes
    // e+0, so "1D" is 1.
    number += 'e';
    number += negative ? '-' : '+';
    number += std::to_string(exponent);
  }
  return std::strtod(number.c_str(), nullptr);
}

std::optional<int16_t> TryRoundToInteger(double value) {
  double rounded = std::nearbyint(value);
  // Put as a negated test so that NaN, which fails every comparison, is refused too. The range is
  // checked after rounding: 32767.4 fits, 32767.5 does not, and -32768.5 goes to the even -32768
  // and fits.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

}  // namespace gumbit
