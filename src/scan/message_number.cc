#include "scan/message_number.h"

#include <cmath>

#include "dos/stop.h"
#include "text/numbers_and_times.h"

namespace gumbit {
namespace {

// The name without its point and extension.
std::string_view StemOf(std::string_view foundName) {
  return foundName.substr(0, foundName.size() >= 4 ? foundName.size() - 4 : 0);
}

// A stem of plain digits, the usual case, is read without the general
// parse; its value is the same. Nothing when it is not plain digits.
std::optional<int32_t> PlainNumber(std::string_view stem) {
  if (stem.empty()) return std::nullopt;
  int32_t value = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 32767) value = 32768;  // out of range however it goes on
  }
  return value;
}

}  // namespace

std::optional<int16_t> TryMessageNumberOf(std::string_view foundName) {
  std::string_view stem = StemOf(foundName);
  if (std::optional<int32_t> plain = PlainNumber(stem)) {
    if (*plain > 32767) return std::nullopt;
    return static_cast<int16_t>(*plain);
  }
  return TryRoundToInteger(ParseNumber(stem));
}

int16_t MessageNumberOf(std::string_view foundName) {
  std::optional<int16_t> number = TryMessageNumberOf(foundName);
  if (!number) StopRun(StopCode::kOverflow, sites::kParseFoundName);
  return *number;
}

double MessageOrderOf(std::string_view foundName) {
  std::string_view stem = StemOf(foundName);
  // Plain digits within range are their own key; names outside the range
  // keep their exact order through the general parse.
  std::optional<int32_t> plain = PlainNumber(stem);
  if (plain && *plain <= 32767) return *plain;
  // Rounded as TryRoundToInteger rounds: to nearest, halves to even.
  return std::nearbyint(ParseNumber(stem));
}

}  // namespace gumbit
