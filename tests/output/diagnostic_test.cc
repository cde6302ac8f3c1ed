/*
 * Checks the path of an error message from its parts to the platform: the text is composed as one
 * line, then handed over as a diagnostic, apart from console output. A stop carries the same parts
 * in its cause, with either a worded reason or a system error number.
 */
#include "output/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "dos/stop.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

TEST(DiagnosticTest, OneLineNamingThePathAndTheReason) {
  // Control bytes in a path appear as a caret and the byte with bit 64 flipped: 10 becomes ^J
  // (74), 127 becomes ^? (63). Bytes such as 0xE9 pass unchanged.
  struct Row {
    std::string path, reason, line;
  } rows[] = {
      {"GumBit.Dat", "Disk full", "gumbit: GumBit.Dat: Disk full"},
      {"", "Cannot allocate memory", "gumbit: Cannot allocate memory"},
      // A name can neither end the line nor move the cursor.
      {"a\nb\rc\x1b[2J\x7f.MSG", "x", "gumbit: a^Jb^Mc^[[2J^?.MSG: x"},
      {"\xe9t\xe9/1.MSG", "x", "gumbit: \xe9t\xe9/1.MSG: x"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ComposeDiagnostic(row.path, row.reason), row.line);
}

TEST(DiagnosticTest, WrittenThroughThePlatformWithTheSystemsWords) {
  TestPlatform platform;
  Diagnose(platform, "b/", platform.ErrorText(EACCES));
  EXPECT_EQ(platform.diagnostics,
            (std::vector<std::string>{"gumbit: b/: " +
                                      std::string(std::strerror(EACCES))}));
  EXPECT_TRUE(platform.console.empty()) << "nothing on standard output";
}

TEST(DiagnosticTest, StopCausesCarryThePathAndTheReason) {
  try {
    StopRun(StopCode::kPermissionDenied, sites::kOpenControlFile,
            Described("Gumbit.Ctl", "another run is using Gumbit.Ctl here"));
    FAIL() << "StopRun returned";
  } catch (const StopRunError& stop) {
    EXPECT_EQ(stop.cause.path, "Gumbit.Ctl");
    // A reason given in words leaves the number 0; SystemError below does the reverse.
    EXPECT_EQ(stop.cause.error, 0);
    EXPECT_EQ(stop.cause.reason, "another run is using Gumbit.Ctl here");
  }
  StopCause cause = SystemError("a/1.MSG", EROFS);
  EXPECT_EQ(cause.path, "a/1.MSG");
  EXPECT_EQ(cause.error, EROFS);
  EXPECT_TRUE(cause.reason.empty());
}

}  // namespace
}  // namespace gumbit::testing
