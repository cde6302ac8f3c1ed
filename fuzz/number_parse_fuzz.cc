// Fuzz target: ParseNumber and TryRoundToInteger.
//
// ParseNumber must never stop the run and never give NaN; a sign in front
// of a decimal number negates it; leading blanks, tabs, CR and LF change
// nothing; plain digit strings and short "&H" numbers give their value.
// TryRoundToInteger, on every parsed value and on the first eight input
// bytes taken as a double, either gives the nearest whole number (halves to
// the even one) inside -32768..32767, or nothing when that nearest number
// lies outside (or the value is NaN). Any stop or exception escapes and is
// a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "scan/message_number.h"
#include "text/numbers_and_times.h"

namespace {

using gumbit::fuzz::Show;

std::string ShowDouble(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

void CheckRounding(double value) {
  const bool outside =
      std::isnan(value) || value >= 32767.5 || value < -32768.5;
  const std::optional<int16_t> rounded = gumbit::TryRoundToInteger(value);
  if (!rounded) {
    FUZZ_CHECK(outside, "nothing for " + ShowDouble(value));
    return;
  }
  const int16_t result = *rounded;
  FUZZ_CHECK(!outside, "a number for " + ShowDouble(value) + ", gave " +
                           std::to_string(result));
  const double diff = static_cast<double>(result) - value;
  FUZZ_CHECK(diff >= -0.5 && diff <= 0.5,
             ShowDouble(value) + " gave " + std::to_string(result));
  if (diff == 0.5 || diff == -0.5)
    FUZZ_CHECK(result % 2 == 0,
               ShowDouble(value) + " gave " + std::to_string(result));
}

bool StartsDecimal(std::string_view text) {
  return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = gumbit::ParseNumber(text);
  FUZZ_CHECK(!std::isnan(value), Show(text));

  const double padded = gumbit::ParseNumber(" \t\r\n " + std::string(text));
  FUZZ_CHECK(Same(padded, value),
             Show(text) + ": " + ShowDouble(value) + " but " + ShowDouble(padded) +
                 " after leading blanks");

  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' ||
                                 text[start] == '\r' || text[start] == '\n'))
    ++start;
  const std::string_view body = text.substr(start);
  if (StartsDecimal(body)) {
    const double negated = gumbit::ParseNumber("-" + std::string(body));
    FUZZ_CHECK(negated == -value, Show(text) + ": " + ShowDouble(value) +
                                      " but negated " + ShowDouble(negated));
    const double plus = gumbit::ParseNumber("+" + std::string(body));
    FUZZ_CHECK(plus == value, Show(text) + ": " + ShowDouble(value) +
                                  " but with + " + ShowDouble(plus));
  }

  // Plain digits (up to 15, exact in a double) and short hexadecimal.
  if (!text.empty() && text.size() <= 15 &&
      text.find_first_not_of("0123456789") == std::string_view::npos) {
    double exact = 0;
    for (char c : text) exact = exact * 10 + (c - '0');
    FUZZ_CHECK(value == exact, Show(text) + ": " + ShowDouble(value));
  }
  if (text.size() >= 3 && text.size() <= 6 && text[0] == '&' &&
      (text[1] == 'H' || text[1] == 'h') &&
      text.find_first_not_of("0123456789ABCDEFabcdef", 2) == std::string_view::npos) {
    long digits = std::strtol(std::string(text.substr(2)).c_str(), nullptr, 16);
    const double exact = digits >= 32768 ? digits - 65536 : digits;
    FUZZ_CHECK(value == exact, Show(text) + ": " + ShowDouble(value));
  }

  CheckRounding(value);
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckRounding(raw);
  }
  // A found name's number: the short way for plain digits gives what the
  // general parse gives.
  const std::optional<int16_t> general =
      gumbit::TryRoundToInteger(gumbit::ParseNumber(text));
  FUZZ_CHECK(gumbit::TryMessageNumberOf(std::string(text) + ".MSG") == general,
             Show(text) + ": message number differs from the general parse");
  const double order = gumbit::MessageOrderOf(std::string(text) + ".MSG");
  const double generalOrder = std::nearbyint(gumbit::ParseNumber(text));
  FUZZ_CHECK(order == generalOrder ||
                 (std::isnan(order) && std::isnan(generalOrder)),
             Show(text) + ": walk order differs from the general parse");
  return 0;
}
