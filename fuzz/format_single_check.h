// The checks on FormatSingle shared by the fuzz target and the run over
// every 32-bit pattern (format_single_all.cc).
//
// Properties of the text: sign character first (' ' or '-'), no trailing
// '0' after a '.', at most 7 significant digits, at most 13 bytes, and for
// finite values strtod of the text lies within 1 part in 10^6 of the
// value. Exactness: the text equals the one built from the C library's
// exact decimal expansion of the value (16 digits half up, then 7 half up,
// then the fixed or exponent layout).
#ifndef GUMBIT_FUZZ_FORMAT_SINGLE_CHECK_H_
#define GUMBIT_FUZZ_FORMAT_SINGLE_CHECK_H_

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "text/numbers_and_times.h"

namespace gumbit::fuzz {

// Keeps `count` digits of `digits` (exponent: value = digits x 10^exp),
// rounding half up on the next digit.
inline void RoundHalfUp(std::string& digits, int& exp, size_t count) {
  if (digits.size() <= count) return;
  const bool up = digits[count] >= '5';
  exp += static_cast<int>(digits.size() - count);
  digits.resize(count);
  if (!up) return;
  size_t i = count;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
}

inline void DropZeros(std::string& digits, int& exp) {
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exp;
  }
}

/// The text FormatSingle should give for a finite, non-zero value.
inline std::string ExpectedSingle(float value) {
  // Every float is an exact decimal of at most 112 significant digits;
  // glibc prints it exactly.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.119e", std::fabs(static_cast<double>(value)));
  std::string digits;
  digits += buffer[0];
  const char* e = std::strchr(buffer, 'e');
  const char* begin = buffer + 2;
  digits.append(begin, e);
  int exp = std::atoi(e + 1) - static_cast<int>(digits.size() - 1);
  DropZeros(digits, exp);
  RoundHalfUp(digits, exp, 16);
  DropZeros(digits, exp);
  RoundHalfUp(digits, exp, 7);
  DropZeros(digits, exp);
  const int n = static_cast<int>(digits.size());
  const int p = n + exp;
  std::string text = value < 0 ? "-" : " ";
  if (p > 7 || exp < -7) {
    text += digits[0];
    if (n > 1) text += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", p - 1 < 0 ? '-' : '+',
                  std::abs(p - 1));
    text += tail;
  } else if (p <= 0) {
    text += "." + std::string(static_cast<size_t>(-p), '0') + digits;
  } else if (p >= n) {
    text += digits + std::string(static_cast<size_t>(p - n), '0');
  } else {
    text += digits.substr(0, static_cast<size_t>(p)) + "." +
            digits.substr(static_cast<size_t>(p));
  }
  return text;
}

inline std::string ShowFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (bits %08X)", static_cast<double>(value),
                bits);
  return text;
}

inline void CheckFormatSingle(float value) {
  const std::string text = FormatSingle(value);
  const std::string where = ShowFloat(value) + " gave " + Show(text);
  FUZZ_CHECK(!text.empty() && (text[0] == ' ' || text[0] == '-'), where);
  FUZZ_CHECK(text.size() <= 13, where);
  if (!std::isfinite(value)) return;
  if (value == 0) {
    FUZZ_CHECK(text == " 0", where);
    return;
  }
  FUZZ_CHECK(text[0] == (value < 0 ? '-' : ' '), where);

  // The digits before any exponent.
  const size_t mark = text.find('E');
  const std::string mantissa = text.substr(1, mark == std::string::npos
                                                  ? std::string::npos
                                                  : mark - 1);
  const size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    FUZZ_CHECK(point + 1 < mantissa.size() && mantissa.back() != '0', where);
    FUZZ_CHECK(mantissa.find('.', point + 1) == std::string::npos, where);
  }
  int significant = 0;
  bool leading = true;
  for (char c : mantissa) {
    if (c == '.') continue;
    FUZZ_CHECK(c >= '0' && c <= '9', where);
    if (c != '0') leading = false;
    if (!leading) ++significant;
  }
  FUZZ_CHECK(significant >= 1 && significant <= 7, where);

  const double back = std::strtod(text.c_str(), nullptr);
  const double exact = value;
  FUZZ_CHECK(std::fabs(back - exact) <= 1e-6 * std::fabs(exact),
             where + " reads back as " + std::to_string(back));

  const std::string want = ExpectedSingle(value);
  FUZZ_CHECK(text == want, where + " want " + Show(want));
}

}  // namespace gumbit::fuzz

#endif  // GUMBIT_FUZZ_FORMAT_SINGLE_CHECK_H_
