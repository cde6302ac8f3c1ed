// Where the log starts writing: at the first Ctrl-Z among its last 128
// bytes, else at its end, never shortening it; found alike however few
// bytes each read gives.
#include "output/log_file.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_platform.h"

namespace gumbit::testing {
namespace {

// Each case is run with reads of any size, and of at most 1 and 7 bytes.
constexpr size_t kReadSizes[] = {0, 1, 7};

std::string ReadsOf(size_t readSize) {
  return ", reads of " + (readSize ? std::to_string(readSize) : "any") +
         " bytes";
}

// No read gives more than `readSize` bytes (0: any).
void ReadAtMost(MemoryPlatform& platform, size_t readSize) {
  if (readSize)
    platform.readSize = [readSize](size_t n) { return std::min(n, readSize); };
}

TEST(LogFileTest, AppendPointAndWhatStays) {
  struct Row {
    const char* label;
    std::string before;  // the old log; empty: no log yet
    size_t at;           // where the new entry must start
  };
  const std::string z(1, '\x1a');
  const std::string a200(200, 'a'), a300(300, 'a');
  const Row rows[] = {
      {"no log yet", "", 0},
      {"a short log without Ctrl-Z", "0123456789", 10},
      {"a short log with Ctrl-Z first", z + std::string(20, 'o'), 0},
      {"a short log with Ctrl-Z inside", "01234" + z + "6789", 5},
      {"Ctrl-Z as the last byte", a300 + z, 300},
      {"Ctrl-Z exactly 128 bytes from the end",
       a200 + z + std::string(127, 'b'), 200},
      {"Ctrl-Z 129 bytes from the end is not seen",
       a200 + z + std::string(128, 'b'), 329},
      {"a 128-byte log: its first byte is in the tail",
       z + std::string(127, 'b'), 0},
      {"a 129-byte log: its first byte is not",
       z + std::string(128, 'b'), 129},
      {"two Ctrl-Zs in the tail: the first", a300 + z + "xy" + z + "z", 300},
      {"one Ctrl-Z before the tail, one in it", z + a300 + z + "tail", 301},
  };
  const std::string entry = "NEW ENTRY";
  const std::string written = entry + "\r\n";
  for (const Row& row : rows) {
    for (size_t readSize : kReadSizes) {
      SCOPED_TRACE(std::string(row.label) + ReadsOf(readSize));
      MemoryPlatform platform;
      ReadAtMost(platform, readSize);
      if (!row.before.empty())
        platform.current["gumbit.log"] = MemoryFile{row.before, false, 1, 0};
      LogFile log(platform);
      log.Open();
      log.WriteLine(entry);
      log.Close();

      std::string expected = row.before.substr(0, row.at) + written;
      if (row.before.size() > expected.size())
        expected += row.before.substr(expected.size());
      const std::string name = row.before.empty() ? "GumBit.Log" : "gumbit.log";
      ASSERT_EQ(platform.current.size(), 1u);
      ASSERT_EQ(platform.current.count(name), 1u);
      EXPECT_EQ(platform.current[name].bytes, expected);
      EXPECT_EQ(platform.OpenCount(), 0u);
    }
  }
}

TEST(LogFileTest, EntriesFollowOneAnother) {
  MemoryPlatform platform;
  platform.current["GumBit.Log"] = MemoryFile{"old" + std::string(1, '\x1a') +
                                                  std::string(40, 'x'),
                                              false, 1, 0};
  LogFile log(platform);
  EXPECT_FALSE(log.IsOpen());
  log.Open();
  EXPECT_TRUE(log.IsOpen());
  log.WriteLine("first");
  log.WriteLine("\n\rsecond\xff");
  log.Close();
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(platform.current["GumBit.Log"].bytes,
            "oldfirst\r\n\n\rsecond\xff\r\n" + std::string(23, 'x'));
}

// The zero bytes a power cut leaves at the end of the log (its size reached
// the disk, its bytes did not) are cut off when it is opened: the new
// entries follow the text, and the Ctrl-Z rule applies to what is left.
TEST(LogFileTest, AZeroTailIsCutOffAndTheTextGoesOn) {
  struct Row {
    const char* label;
    std::string before;
    std::string after;  // once "NEW ENTRY" is written
  };
  const std::string z(1, '\x1a');
  const std::string zeros(800, '\0');
  const Row rows[] = {
      {"an entry, then zeros", "A\r\n" + zeros, "A\r\nNEW ENTRY\r\n"},
      {"zeros only, more than one look back",
       std::string(5000, '\0'), "NEW ENTRY\r\n"},
      {"a Ctrl-Z, then zeros", "A\r\n" + z + zeros, "A\r\nNEW ENTRY\r\n"},
      {"a Ctrl-Z within the text left", "A" + z + "old" + zeros,
       "ANEW ENTRY\r\n"},
      {"a zero inside the text stays", std::string("A\0B", 3),
       std::string("A\0BNEW ENTRY\r\n", 14)},
  };
  for (const Row& row : rows) {
    for (size_t readSize : kReadSizes) {
      SCOPED_TRACE(std::string(row.label) + ReadsOf(readSize));
      MemoryPlatform platform;
      ReadAtMost(platform, readSize);
      platform.current["GumBit.Log"] = MemoryFile{row.before, false, 1, 0};
      LogFile log(platform);
      log.Open();
      log.WriteLine("NEW ENTRY");
      log.Close();
      EXPECT_EQ(platform.current["GumBit.Log"].bytes, row.after);
    }
  }
}

// An entry the disk has no room for is taken back whole: the log never
// shows part of a report. The stop's line that follows goes where the cut
// entry would have begun. Where the entry went over old bytes past a
// Ctrl-Z, a Ctrl-Z marks where the text ends.
TEST(LogFileTest, AnEntryTheDiskCannotTakeWholeIsTakenBack) {
  const std::string report =
      "  Message From: BOB Containing BOB\n\r    Deleted a\\3.MSG";
  {
    SCOPED_TRACE("at the end");
    MemoryPlatform platform;
    platform.current["GumBit.Log"] = MemoryFile{"OLD\r\n", false, 1, 0};
    platform.room = 20;
    LogFile log(platform);
    log.Open();
    try {
      log.WriteLine(report);
      ADD_FAILURE() << "no stop";
    } catch (const StopRunError& stop) {
      EXPECT_EQ(stop.code, StopCode::kDiskFull);
    }
    EXPECT_EQ(platform.current["GumBit.Log"].bytes, "OLD\r\n");
    log.WriteLine("STOP");
    log.Close();
    EXPECT_EQ(platform.current["GumBit.Log"].bytes, "OLD\r\nSTOP\r\n");
  }
  {
    SCOPED_TRACE("over old bytes past a Ctrl-Z");
    MemoryPlatform platform;
    platform.current["GumBit.Log"] =
        MemoryFile{"OLD\r\n\x1axyz", false, 1, 0};
    platform.room = 5;
    LogFile log(platform);
    log.Open();
    EXPECT_THROW(log.WriteLine(report), StopRunError);
    log.Close();
    // As long as it was, the text ending at the Ctrl-Z.
    EXPECT_EQ(platform.current["GumBit.Log"].bytes,
              "OLD\r\n\x1a" + report.substr(1, 3));
  }
}

}  // namespace
}  // namespace gumbit::testing
