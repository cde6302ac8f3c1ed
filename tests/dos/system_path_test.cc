/*
 * Checks that SystemPathOf turns each backslash of a control file path into a slash on POSIX
 * systems and returns the path unchanged on Windows.
 */
#include "dos/system_path.h"

#include <gtest/gtest.h>

namespace gumbit {
namespace {

TEST(SystemPathTest, BackslashesBecomeSlashesOnPosixOnly) {
  struct Row {
    const char* controlPath;
    const char* posix;  // Windows keeps the control file's spelling
  };
  // Bytes are swapped one for one: a drive letter stays, a doubled separator stays doubled, and
  // slashes already there are kept.
  const Row rows[] = {
      {"", ""},
      {"MAIL\\NET\\", "MAIL/NET/"},
      {"C:\\FIDO\\MAIL\\", "C:/FIDO/MAIL/"},
      {"mail/net\\", "mail/net/"},
      {"\\\\server\\share\\", "//server/share/"},
      {"no separator", "no separator"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.controlPath);
#ifdef _WIN32
    EXPECT_EQ(SystemPathOf(row.controlPath), row.controlPath);
#else
    EXPECT_EQ(SystemPathOf(row.controlPath), row.posix);
#endif
  }
}

}  // namespace
}  // namespace gumbit
