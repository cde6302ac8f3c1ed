// Under a low limit of open files, and where no helper thread may have a
// table of open files of its own, whatever the helpers open counts against
// the walk's: a run with many processors ends as the run with one does,
// never with a stop for want of an open file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <set>
#include <string>
#include <vector>

#include "run/run.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

#ifndef _WIN32

constexpr int kSmallAreas = 12;   // a few messages each, read by the listers
constexpr int kSmallArea = 20;
constexpr int kBigArea = 600;     // read ahead by the workers

// The areas of a board and the messages in each.
struct Area {
  std::string name;
  int messages;
};

std::vector<Area> SmallAreasAndABigOne() {
  std::vector<Area> areas;
  for (int i = 0; i < kSmallAreas; ++i) {
    areas.push_back({"s" + std::to_string(i), kSmallArea});
    if (i == kSmallAreas / 2) areas.push_back({"big", kBigArea});
  }
  return areas;
}

// Far more areas than a low limit has open files: whatever stays open
// from one area to the next runs out.
std::vector<Area> ManySmallAreas() {
  std::vector<Area> areas;
  for (int i = 0; i < 80; ++i) areas.push_back({"a" + std::to_string(i), 3 + i % 5});
  return areas;
}

std::vector<std::string> AreaNames(const std::vector<Area>& areas) {
  std::vector<std::string> names;
  for (const Area& area : areas) names.push_back(area.name);
  return names;
}

void BuildBoard(const TempDir& dir, const std::vector<Area>& areas) {
  for (const Area& a : areas) {
    const std::string& area = a.name;
    MakeDir(dir / area);
    const int count = a.messages;
    for (int n = 1; n <= count; ++n)
      WriteFile(dir / (area + "/" + std::to_string(n) + ".MSG"),
                MakeMessage(n % 3 == 0 ? "Bob Dunce" : "Joe Sysop", "All", "Hi",
                            std::string(static_cast<size_t>(n % 40) * 30, 'x')));
  }
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob Dunce"}, AreaNames(areas)));
}

// Descriptors this process has open past the standard streams (the test
// runner's own, say): the limit is raised by as many, so that the run has
// what the program started alone would have.
rlim_t OpenPastStandardStreams() {
  rlim_t open = 0;
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++open;
  return open;
}

// The process's limit of open files lowered to `files` (and what the test
// runner keeps open) for as long as it lives; with `hard`, the hard limit
// set to that too where it can be raised back (as root), else kept.
class FewOpenFiles {
 public:
  explicit FewOpenFiles(rlim_t files, rlim_t hard = 0) {
    ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    struct rlimit low = saved_;
    low.rlim_cur = files + OpenPastStandardStreams();
    if (hard != 0 && geteuid() == 0) low.rlim_max = hard;
    ok_ = ok_ && low.rlim_cur <= low.rlim_max &&
          low.rlim_max <= saved_.rlim_max &&
          setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~FewOpenFiles() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  rlim_t hard() const {
    struct rlimit now {};
    return getrlimit(RLIMIT_NOFILE, &now) == 0 ? now.rlim_max : 0;
  }
  FewOpenFiles(const FewOpenFiles&) = delete;
  FewOpenFiles& operator=(const FewOpenFiles&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_ {};
  bool ok_ = false;
};

struct Outcome {
  int exitCode = -1;
  std::string console, log, state;
  std::vector<std::set<std::string>> left;
};

Outcome RunWithFewFiles(rlim_t files, const std::string& tail, int processors,
                        const std::vector<Area>& areas = SmallAreasAndABigOne(),
                        rlim_t hard = 0) {
  TempDir dir;
  BuildBoard(dir, areas);
  TestPlatform platform;
  platform.processors = processors;
  platform.ownFileTables = false;  // as where the system refuses it
  Outcome out;
  {
    FewOpenFiles few(files, hard);
    EXPECT_TRUE(few.ok());
    if (hard != 0) {
      EXPECT_GE(few.hard(), 1024u);  // far above the soft one
    }
    out.exitCode = RunIn(dir.path(), tail, platform);
  }
  out.console = platform.console;
  out.log = Exists(dir / "GumBit.Log") ? ReadFile(dir / "GumBit.Log") : "";
  out.state = ReadFile(dir / "GumBit.Dat");
  for (const std::string& area : AreaNames(areas))
    out.left.push_back(ListNames(dir / area));
  return out;
}

TEST(OpenFileLimitTest, HelpersSharingTheWalksTableNeverStopARun) {
  // The sanitizers' own checks need a spare descriptor or two.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  constexpr rlim_t kLowest = 10;
#else
  constexpr rlim_t kLowest = 8;
#endif
  std::vector<rlim_t> limits;
  for (rlim_t files = kLowest; files <= 16; ++files) limits.push_back(files);
  for (rlim_t files : {20, 24, 32, 33, 36, 40}) limits.push_back(files);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  // The first time the sanitizers meet a type behind a virtual table they
  // check it through a pipe of their own, which a table filled to its limit
  // cannot give them (they would report a sound object as a broken one).
  // Runs of each kind with files to spare let them meet every type first.
  for (const char* tail : {"CLEAR LOG", "CLEAR NOKILL LOG"}) {
    for (int processors : {1, 2, 8, 16})
      ASSERT_EQ(RunWithFewFiles(1024, tail, processors).exitCode, kExitDone);
  }
#endif
  for (const char* tail : {"CLEAR LOG", "CLEAR NOKILL LOG"}) {
    for (rlim_t files : limits) {
      SCOPED_TRACE(std::string(tail) + ", " + std::to_string(files) +
                   " open files at most");
      const Outcome one = RunWithFewFiles(files, tail, 1);
      ASSERT_EQ(one.exitCode, kExitDone) << Readable(one.console);
      for (int processors : {2, 8, 16}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        const Outcome many = RunWithFewFiles(files, tail, processors);
        EXPECT_EQ(many.exitCode, kExitDone) << Readable(many.console);
        EXPECT_EQ(many.console, one.console);
        EXPECT_EQ(many.log, one.log);
        EXPECT_EQ(many.state, one.state);
        EXPECT_EQ(many.left, one.left);
      }
    }
  }
}

// Many small areas under a soft limit of 24 with the hard limit far above
// it: the run goes by the soft one, and nothing a dry run (NOKILL) opens
// stays open from one area to the next.
TEST(OpenFileLimitTest, ManySmallAreasUnderALowSoftLimitNeverStopARun) {
  for (const char* tail : {"CLEAR LOG", "CLEAR NOKILL LOG", "NOKILL LOG"}) {
    SCOPED_TRACE(tail);
    const Outcome one = RunWithFewFiles(24, tail, 1, ManySmallAreas(), 16384);
    ASSERT_EQ(one.exitCode, kExitDone) << Readable(one.console);
    for (int processors : {2, 8, 16}) {
      SCOPED_TRACE(std::to_string(processors) + " processors");
      const Outcome many =
          RunWithFewFiles(24, tail, processors, ManySmallAreas(), 16384);
      EXPECT_EQ(many.exitCode, kExitDone) << Readable(many.console);
      EXPECT_EQ(many.console, one.console);
      EXPECT_EQ(many.log, one.log);
      EXPECT_EQ(many.state, one.state);
      EXPECT_EQ(many.left, one.left);
    }
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace gumbit::testing
