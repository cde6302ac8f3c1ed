// Files beyond 4 GiB through the system's own platform: offsets and sizes
// are 64-bit also where long is 32-bit (Windows), and size_t too (armhf).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

TEST(LargeFileTest, ReadsAndWritesBeyond4GiB) {
  TempDir dir;
  const std::string path = dir / "1.MSG";
  Platform& platform = SystemPlatform();
  int file = -1;
  ASSERT_EQ(platform.OpenFile(kCurrentDirectory, path, OpenMode::kCreate, &file), 0);
  // A sparse file: only the written blocks take room on the disk.
  const uint64_t far = (uint64_t{5} << 30) + 3;  // past 4 GiB and 2^32 + 2^30
  size_t written = 0;
  int error = platform.WriteAt(file, "BOB DUNCE", far, &written);
  if (error == EFBIG) {
    platform.Close(file);
    GTEST_SKIP() << "the file system here takes no file of 5 GiB";
  }
  ASSERT_EQ(error, 0) << std::strerror(error);
  ASSERT_EQ(written, 9u);

  FileStatus status;
  ASSERT_EQ(platform.Status(file, &status), 0);
  EXPECT_EQ(status.size, far + 9);
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_EQ(platform.ReadAt(file, buffer, sizeof buffer, far - 2, &got), 0);
  EXPECT_EQ(std::string(buffer, got), std::string("\0\0BOB DUNCE", 11));
  // The same bytes 4 GiB lower are still zero: no offset was cut to 32 bits.
  ASSERT_EQ(platform.ReadAt(file, buffer, 9, far - (uint64_t{1} << 32), &got), 0);
  EXPECT_EQ(std::string(buffer, got), std::string(9, '\0'));
  EXPECT_EQ(platform.Close(file), 0);

  FileStatus entry;
  ASSERT_EQ(platform.StatEntry(kCurrentDirectory, path, &entry), 0);
  EXPECT_EQ(entry.size, far + 9);
}

}  // namespace
}  // namespace gumbit::testing
