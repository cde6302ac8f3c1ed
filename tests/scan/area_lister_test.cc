// Listings made ahead of the walk that the walk must not use.
#include "scan/area_lister.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "files/control_file.h"
#include "scan/message_number.h"
#include "scan/name_matcher.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

// A listing of a directory that began before deletions waiting in a batch
// were made there is made again by the walk, also where the directory's
// times cannot tell (the deletions came in the same tick of a coarse
// clock). Area 2 is area 0 listed again; its listing begins once the walk
// is done with area 0, while area 0's deletions still wait; they are made
// (or not) before the listing ends.
TEST(AreaListerTest, AListingBegunBeforeDeletionsThereIsNotUsed) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deletions made meanwhile" : "none made");
    TempDir dir;
    MakeDir(dir / "a");
    MakeDir(dir / "b");
    WriteFile(dir / "a/1.MSG", MakeMessage("Joe", "", "", ""));
    TestPlatform platform;
    // Directory times as a clock that never moves would give them.
    platform.adjustStatus = [](FileStatus* status) {
      if (status->directory) status->modifiedNs = status->changedNs = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;
    bool walkedZero = false, listingBegun = false, goOn = false;
    platform.beforeOpenDirectory = [&](const std::string& path) {
      if (path.rfind(dir / "a", 0) != 0) return 0;
      std::unique_lock<std::mutex> lock(mutex);
      if (!walkedZero) return 0;
      listingBegun = true;
      changed.notify_all();
      changed.wait(lock, [&] { return goOn; });
      return 0;
    };
    NameList names{"BOB"};
    NameMatcher matcher(names);
    // One area ahead at most: area 2 is listed only once the walk is done
    // with area 0.
    AreaLister lister(platform, &MessageOrderOf, 2, 1, matcher, false);
    const std::string a = dir / "a/*.MSG", b = dir / "b/*.MSG";
    lister.Start({a, b, a}, {0, 0, 0});
    // Whether a lister or the walk lists area 0 is a matter of timing.
    lister.Take(0);
    FileStatus listedA;
    ASSERT_EQ(platform.StatTarget(kCurrentDirectory, dir / "a", &listedA), 0);
    {
      std::lock_guard<std::mutex> lock(mutex);
      walkedZero = true;
    }
    lister.Walked(0, listedA);
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return listingBegun; });
    }
    if (deleted) lister.Deleted({listedA});
    {
      std::lock_guard<std::mutex> lock(mutex);
      goOn = true;
    }
    changed.notify_all();
    ASSERT_TRUE(lister.Take(1));
    lister.Walked(1, std::nullopt);
    EXPECT_EQ(lister.Take(2).has_value(), !deleted);
  }
}

}  // namespace
}  // namespace gumbit::testing
