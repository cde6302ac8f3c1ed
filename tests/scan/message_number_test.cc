// Message numbers from found names, and the walk's order: plain digits take
// a short way that must give exactly what the general numeric parse gives,
// Overflow included.
#include "scan/message_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "dos/stop.h"
#include "text/numbers_and_times.h"

namespace gumbit::testing {
namespace {

std::optional<int16_t> General(const std::string& stem) {
  return TryRoundToInteger(ParseNumber(stem));
}

double GeneralOrder(const std::string& stem) {
  return std::nearbyint(ParseNumber(stem));
}

TEST(MessageNumberTest, TableOfNames) {
  struct Row {
    const char* name;
    std::optional<int16_t> number;  // nothing: Overflow
  } rows[] = {
      {"123.MSG", 123},     {"0012.MSG", 12},       {"0.MSG", 0},
      {"32767.MSG", 32767}, {"32768.MSG", {}},      {"40000.MSG", {}},
      {"000000032767.MSG", 32767},                  {"99999999999999999999.MSG", {}},
      {"12AB.MSG", 12},     {"README.MSG", 0},      {"-5.MSG", -5},
      {"1E3.MSG", 1000},    {"1E5.MSG", {}},        {"2.5.MSG", 2},
      {"3.5.MSG", 4},       {".MSG", 0},            {"MSG", 0},
      {"-32768.MSG", -32768}, {"-32769.MSG", {}},   {" 7.MSG", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TryMessageNumberOf(row.name), row.number);
    if (row.number) {
      EXPECT_EQ(MessageNumberOf(row.name), *row.number);
    } else {
      try {
        MessageNumberOf(row.name);
        ADD_FAILURE() << "no stop";
      } catch (const StopRunError& stop) {
        EXPECT_EQ(stop.code, StopCode::kOverflow);
      }
    }
  }
}

TEST(MessageNumberTest, PlainDigitsAgreeWithTheGeneralParse) {
  // Every digit string of up to five digits (leading zeros included), and
  // longer ones around the limit.
  std::string stem;
  for (int length = 1; length <= 5; ++length) {
    int end = 1;
    for (int i = 0; i < length; ++i) end *= 10;
    for (int value = 0; value < end; ++value) {
      stem = std::to_string(value);
      stem.insert(0, static_cast<size_t>(length) - stem.size(), '0');
      ASSERT_EQ(TryMessageNumberOf(stem + ".MSG"), General(stem)) << stem;
      ASSERT_EQ(MessageOrderOf(stem + ".MSG"), GeneralOrder(stem)) << stem;
    }
  }
  for (const char* longer : {"0032767", "0032768", "000000000065535",
                             "4294967296", "18446744073709551616",
                             "327670", "3276799999999999999999"}) {
    EXPECT_EQ(TryMessageNumberOf(std::string(longer) + ".msg"),
              General(longer))
        << longer;
    EXPECT_EQ(MessageOrderOf(std::string(longer) + ".msg"),
              GeneralOrder(longer))
        << longer;
  }
}

}  // namespace
}  // namespace gumbit::testing
