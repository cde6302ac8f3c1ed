/*
 * Checks what can be read about a directory search's current entry: its size as two 16-bit halves,
 * its attribute bits, and its date. FindFirst and FindNext move the DirectorySearch, and a
 * FoundEntryDetails built on that same search describes the entry it stands at, so the getters are
 * called only after kFoundEntry. The packed time and date formats are also tested directly,
 * without a file.
 */
#include "dos/found_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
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
      // 70000 is 1 * 65536 + 4464, which puts 1 in the high half.
      EXPECT_EQ(low, 4464);
      EXPECT_EQ(high, 1);
      EXPECT_EQ(details.GetFoundAttr(), 0x20);
    } else {
      // The low half is a signed 16-bit number: 40000 does not fit and reads as 40000 - 65536 =
      // -25536, with nothing borrowed from the high half.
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
  // The top 5 bits are the hour (23), the next 6 the minute (59), and the low 5 count steps of two
  // seconds: 29 gives 58.
  DecodePackedTime(0xBF7D, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{23, 59, 58}));
  // The year bits are 0 and count from 1980; month and day are both 1.
  DecodePackedDate(0x0021, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 1, 1980}));
}

}  // namespace
// Times past January 2038 need a 64-bit time_t, which a 32-bit system
// (armhf) has only when the program asks for it.
TEST(FoundEntryTest, FoundDateAfter2038) {
  TempDir dir;
  WriteFile(dir / "1.MSG", "x");
  // 2040-06-15 12:00 UTC: June 2040 in every time zone.
  const int64_t when = 2223374400;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(when);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // 2223374400 is above 2^31 - 1, so a 4-byte time_t would already have cut it; the test ends here
  // before a wrong time reaches the file.
  ASSERT_EQ(sizeof(time_t), 8u);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "1.MSG").c_str(), times, 0), 0)
      << std::strerror(errno);
  DirectorySearch search(PosixPlatformInstance());
  ASSERT_EQ(search.FindFirst(dir.path() + "/*.MSG"), kFoundEntry);
  FoundEntryDetails details(PosixPlatformInstance(), search);
  int month, day, year;
  details.GetFoundDate(month, day, year);
  EXPECT_EQ(year, 2040);
  EXPECT_EQ(month, 6);
  // The year stands above the low 9 bits of the packed date, so the shift leaves 60 here.
  EXPECT_EQ(PackModificationTime(when).date >> 9, 2040 - 1980);
}

}  // namespace gumbit::testing
