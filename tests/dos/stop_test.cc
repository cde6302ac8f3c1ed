/*
 * Checks how a failure becomes the message a run stops with. StopCodeFor turns a file operation
 * and an errno value into a StopCode, StopRun throws a code and a StopSite as a StopRunError, and
 * ComposeStopMessage joins the code's text with the site's address. StopMessageLine gives the same
 * text without its line ends. The expected values are spelled out in tables, so a changed number,
 * text or mapping shows up as a failed row.
 */
#include "dos/stop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "platform/error_numbers.h"

namespace gumbit {
namespace {

TEST(StopTest, ComposeStopMessageBytes) {
  // The segment stands before the colon and the offset after it: {0x1A2B, 0x0786} prints as
  // 1A2B:0786. The three blanks after GUMBIT are part of the expected bytes.
  EXPECT_EQ(ComposeStopMessage(StopCode::kOverflow, {0x1A2B, 0x0786}),
            "\r\nOverflow in module GUMBIT   at address 1A2B:0786\r\n");
  // Four upper-case hex digits each, leading zeros kept.
  EXPECT_EQ(ComposeStopMessage(StopCode::kFileNotFound, {0x0000, 0x000F}),
            "\r\nFile not found in module GUMBIT   at address 0000:000F\r\n");
  EXPECT_EQ(ComposeStopMessage(StopCode::kPathFileAccessError, {0xFFFF, 0xABCD}),
            "\r\nPath/File access error in module GUMBIT   at address "
            "FFFF:ABCD\r\n");
  // 99 has no text of its own, so the fallback text takes its place; the module name and the
  // address are still printed in full.
  EXPECT_EQ(ComposeStopMessage(static_cast<StopCode>(99), {0x1A2B, 0x0C10}),
            "\r\nUnprintable error in module GUMBIT   at address 1A2B:0C10\r\n");
  // The line the log keeps: the same bytes without the framing CR LF.
  EXPECT_EQ(StopMessageLine(StopCode::kOverflow, {0x1A2B, 0x0786}),
            "Overflow in module GUMBIT   at address 1A2B:0786");
}

TEST(StopTest, StopMessageForEveryCode) {
  struct Row {
    StopCode code;
    const char* message;
  };
  const Row rows[] = {
      {StopCode::kIllegalFunctionCall, "Illegal function call"},
      {StopCode::kOverflow, "Overflow"},
      {StopCode::kDivisionByZero, "Division by zero"},
      {StopCode::kOutOfStringSpace, "Out of string space"},
      {StopCode::kDeviceFault, "Device fault"},
      {StopCode::kFileNotFound, "File not found"},
      {StopCode::kDeviceIoError, "Device I/O error"},
      {StopCode::kDiskFull, "Disk full"},
      {StopCode::kDeviceUnavailable, "Device unavailable"},
      {StopCode::kPermissionDenied, "Permission denied"},
      {StopCode::kDiskNotReady, "Disk not ready"},
      {StopCode::kDiskMediaError, "Disk-media error"},
      {StopCode::kPathFileAccessError, "Path/File access error"},
      {StopCode::kPathNotFound, "Path not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.code));
    // EXPECT_STREQ compares characters; EXPECT_EQ on two char pointers would compare addresses and
    // could fail for equal texts.
    EXPECT_STREQ(StopMessage(row.code), row.message);
  }
  // The numbers themselves are those of the message table.
  EXPECT_EQ(static_cast<int>(StopCode::kIllegalFunctionCall), 5);
  EXPECT_EQ(static_cast<int>(StopCode::kOverflow), 6);
  EXPECT_EQ(static_cast<int>(StopCode::kFileNotFound), 53);
  EXPECT_EQ(static_cast<int>(StopCode::kPathNotFound), 76);
  // Numbers without an entry.
  for (int number : {0, 1, 7, 52, 54, 77, 99, 255, -1}) {
    // Several of these stand right beside a number that has a text: 7 follows 6, 52 and 54 enclose
    // 53, and 77 follows 76. A lookup that slips to a neighbour or runs past the last entry fails
    // here, and 0 and -1 do the same for the lower end.
    SCOPED_TRACE(number);
    EXPECT_STREQ(StopMessage(static_cast<StopCode>(number)), "Unprintable error");
  }
}

TEST(StopTest, StopCodeForSystemErrors) {
  using Op = FileOperation;
  // The expected code belongs to the pair, not to the errno value alone. EMFILE, for example,
  // gives kFileNotFound when opening for reading but kPathFileAccessError when opening for records
  // or appending, so a mapping changed for one operation must not leak into another.
  struct Row {
    Op operation;
    int error;
    StopCode code;
  };
  // EAGAIN and EWOULDBLOCK are one number on Linux, where their two rows test the same mapping; on
  // a system that tells them apart, both must give kPermissionDenied. A used-up quota counts as a
  // full disk, just like ENOSPC.
  const Row rows[] = {
      // Opening for reading.
      {Op::kOpenForReading, ENOENT, StopCode::kFileNotFound},
      {Op::kOpenForReading, ENOTDIR, StopCode::kPathNotFound},
      {Op::kOpenForReading, EACCES, StopCode::kPathFileAccessError},
      {Op::kOpenForReading, EPERM, StopCode::kPathFileAccessError},
      {Op::kOpenForReading, EAGAIN, StopCode::kPermissionDenied},
      {Op::kOpenForReading, EWOULDBLOCK, StopCode::kPermissionDenied},
      {Op::kOpenForReading, EBUSY, StopCode::kPermissionDenied},
      {Op::kOpenForReading, ETXTBSY, StopCode::kPermissionDenied},
      {Op::kOpenForReading, EROFS, StopCode::kPermissionDenied},
      {Op::kOpenForReading, EMFILE, StopCode::kFileNotFound},  // no free handle
      {Op::kOpenForReading, EIO, StopCode::kDeviceIoError},
      {Op::kOpenForReading, ENXIO, StopCode::kDeviceUnavailable},
      {Op::kOpenForReading, ENODEV, StopCode::kDeviceUnavailable},
      // Opening the state file for records and the log for appending: a
      // missing file is created, so ENOENT means a missing directory.
      {Op::kOpenForRecords, ENOENT, StopCode::kPathNotFound},
      {Op::kOpenForRecords, ENOTDIR, StopCode::kPathNotFound},
      {Op::kOpenForRecords, EACCES, StopCode::kPathFileAccessError},
      {Op::kOpenForRecords, EPERM, StopCode::kPathFileAccessError},
      {Op::kOpenForRecords, EBUSY, StopCode::kPermissionDenied},
      {Op::kOpenForRecords, EROFS, StopCode::kPermissionDenied},
      {Op::kOpenForRecords, ENOSPC, StopCode::kDiskFull},
      {Op::kOpenForRecords, EMFILE, StopCode::kPathFileAccessError},
      {Op::kOpenForAppending, ENOENT, StopCode::kPathNotFound},
      {Op::kOpenForAppending, ENOTDIR, StopCode::kPathNotFound},
      {Op::kOpenForAppending, EACCES, StopCode::kPathFileAccessError},
      {Op::kOpenForAppending, ETXTBSY, StopCode::kPermissionDenied},
      {Op::kOpenForAppending, EMFILE, StopCode::kPathFileAccessError},
      // Reading, writing and closing an open file.
      {Op::kReadWriteClose, ENOSPC, StopCode::kDiskFull},
      {Op::kReadWriteClose, kErrorQuotaExceeded, StopCode::kDiskFull},
      {Op::kReadWriteClose, EIO, StopCode::kDeviceIoError},
      {Op::kReadWriteClose, ENXIO, StopCode::kDeviceUnavailable},
      {Op::kReadWriteClose, ENODEV, StopCode::kDeviceUnavailable},
      {Op::kReadWriteClose, EACCES, StopCode::kPathFileAccessError},
      {Op::kReadWriteClose, EPERM, StopCode::kPathFileAccessError},
      {Op::kReadWriteClose, EAGAIN, StopCode::kPermissionDenied},
      {Op::kReadWriteClose, EROFS, StopCode::kPermissionDenied},
      {Op::kReadWriteClose, EBADF, StopCode::kPathFileAccessError},
      // Deleting a file.
      {Op::kDelete, ENOENT, StopCode::kFileNotFound},
      {Op::kDelete, EACCES, StopCode::kPathFileAccessError},
      {Op::kDelete, EPERM, StopCode::kPathFileAccessError},
      {Op::kDelete, EBUSY, StopCode::kPermissionDenied},
      {Op::kDelete, EROFS, StopCode::kPermissionDenied},
      {Op::kDelete, EIO, StopCode::kDeviceIoError},
      {Op::kDelete, EISDIR, StopCode::kFileNotFound},  // any other failure
      // The directory search stops only on device failures.
      {Op::kSearch, EIO, StopCode::kDeviceIoError},
      {Op::kSearch, ENXIO, StopCode::kDeviceUnavailable},
      {Op::kSearch, ENODEV, StopCode::kDeviceUnavailable},
      // A drive without its medium, or with one the system cannot read.
      {Op::kSearch, kErrorNoMedium, StopCode::kDiskNotReady},
      {Op::kOpenForReading, kErrorNoMedium, StopCode::kDiskNotReady},
      {Op::kReadWriteClose, kErrorWrongMedium, StopCode::kDiskMediaError},
  };
  for (const Row& row : rows) {
    // The symbolic names are gone at run time, so a failed row is found again by its operation's
    // number together with its errno value. Either one alone fits several rows.
    SCOPED_TRACE("operation " + std::to_string(static_cast<int>(row.operation)) +
                 ", errno " + std::to_string(row.error));
    EXPECT_EQ(StopCodeFor(row.operation, row.error), row.code);
  }
}

TEST(StopTest, StopRunThrowsItsCodeAndSite) {
  try {
    StopRun(StopCode::kDiskFull, sites::kWriteStateRecord);
    // Reached only if StopRun comes back instead of throwing. An exception of another type passes
    // the handler below and fails the test as well.
    FAIL() << "StopRun returned";
  } catch (const StopRunError& stop) {
    EXPECT_EQ(stop.code, StopCode::kDiskFull);
    // Segment and offset are both compared, as a match in one half would not prove that the site
    // arrived unchanged.
    EXPECT_EQ(stop.site.segment, sites::kWriteStateRecord.segment);
    EXPECT_EQ(stop.site.offset, sites::kWriteStateRecord.offset);
  }
}

// Two sites with one address would give stop messages that cannot be told apart, and the place of
// the stop could no longer be read from them. The list is kept by hand: a new site is covered only
// once it is added here.
TEST(StopTest, EverySiteIsDistinct) {
  const std::pair<const char*, StopSite> all[] = {
      {"kFindControlFile", sites::kFindControlFile},
      {"kOpenControlFile", sites::kOpenControlFile},
      {"kReadControlFile", sites::kReadControlFile},
      {"kLockControlFile", sites::kLockControlFile},
      {"kCheckStateFile", sites::kCheckStateFile},
      {"kFindStateFile", sites::kFindStateFile},
      {"kOpenStateForLoad", sites::kOpenStateForLoad},
      {"kReadStateFile", sites::kReadStateFile},
      {"kOpenStateForWrite", sites::kOpenStateForWrite},
      {"kWriteStateRecord", sites::kWriteStateRecord},
      {"kCloseStateFile", sites::kCloseStateFile},
      {"kParseFoundName", sites::kParseFoundName},
      {"kSearchArea", sites::kSearchArea},
      {"kOpenMessage", sites::kOpenMessage},
      {"kReadMessage", sites::kReadMessage},
      {"kRemoveMessage", sites::kRemoveMessage},
      {"kCheckLog", sites::kCheckLog},
      {"kOpenLog", sites::kOpenLog},
      {"kWriteLog", sites::kWriteLog},
      {"kCloseLog", sites::kCloseLog},
      {"kStringSpace", sites::kStringSpace},
  };
  std::set<std::string> addresses;
  for (const auto& [name, site] : all) {
    SCOPED_TRACE(name);
    // The address as the stop message shows it.
    const std::string message = ComposeStopMessage(StopCode::kOverflow, site);
    // The message ends in 9 address bytes plus CR LF, 11 bytes in all, so this takes "1A2B:0786"
    // from a message ending in that address. The stop code used does not matter, as its text
    // stands before this tail.
    const std::string address = message.substr(message.size() - 11, 9);
    // `second` is false when the set already holds the address. The trace then names the later of
    // the two sites; the earlier one is found by looking up the printed address.
    EXPECT_TRUE(addresses.insert(address).second) << address << " used twice";
  }
  // A duplicate would leave the set smaller than the list.
  EXPECT_EQ(addresses.size(), std::size(all));
}

}  // namespace
}  // namespace gumbit
