#include "scan/threads.h"

#include <gtest/gtest.h>

#include "scan/area_lister.h"
#include "scan/late_closer.h"
#include "scan/read_ahead.h"

namespace gumbit {
namespace {

// The helpers of each kind by usable processors: none for one, so that a
// one-processor run is the plain walk; then one per processor, within each
// kind's bounds (closers, which mostly wait for the disk, four, up to 8).
TEST(ThreadsTest, HelpersPerProcessor) {
  struct Row {
    int processors, readers, closers, listers;
  };
  const Row rows[] = {
      {-1, 0, 0, 0},    {0, 0, 0, 0},      {1, 0, 0, 0},
      {2, 2, 8, 8},     {3, 3, 8, 8},      {4, 4, 8, 8},
      {8, 8, 8, 8},     {12, 12, 8, 12},   {16, 16, 8, 16},
      {17, 16, 8, 16},  {256, 16, 8, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.processors);
    EXPECT_EQ(ReadAheadWorkers(row.processors), row.readers);
    EXPECT_EQ(LateClosers(row.processors), row.closers);
    EXPECT_EQ(AreaListers(row.processors), row.listers);
  }
}

}  // namespace
}  // namespace gumbit
