#include "dos/found_entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace gumbit::testing {
namespace {

TEST(FoundEntryTest, FoundAttributesSizeAndTime) {
  TempDir dir;
  WriteFile(dir / "1.MSG", std::string(70000, 'x'));
  WriteFile(dir / "2.MSG", std::string(40000, 'x'));
  MakeReadOnly(dir / "2.MSG");
  DirectorySearch search(PosixPlatformInstance());
  FoundEntryDetails details(PosixPlatformInstance(), search);
  int16_t low = 0, high = 0;
  for (int r = search.FindFirst(dir.path() + "/*.MSG"); r == kFoundEntry;
       r = search.FindNext()) {
    details.GetFoundSize(low, high);
    if (search.FoundName() == "1.MSG") {
      EXPECT_EQ(low, 4464);
      EXPECT_EQ(high, 1);
      EXPECT_EQ(details.GetFoundAttr(), 0x20);
    } else {
      EXPECT_EQ(low, -25536);
      EXPECT_EQ(high, 0);
      EXPECT_EQ(details.GetFoundAttr(), 0x21);
    }
    int month, day, year;
    details.GetFoundDate(month, day, year);
    EXPECT_GE(year, 2000);
  }
}

TEST(FoundEntryTest, PackedTimeAndDate) {
  int a, b, c;
  DecodePackedTime(0xBF7D, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{23, 59, 58}));
  DecodePackedDate(0x0021, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 1, 1980}));
}

}  // namespace
}  // namespace gumbit::testing
