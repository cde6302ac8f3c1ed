// The order in which a run's changes reach the disk, so that a power cut
// loses no record: every deletion comes after its log entry was forced to
// the disk, every area record after its area's deletions were, and the
// forcing of the log is paid once per batch, not once per message. Read
// from the test platform's journal of what the run wrote, forced and
// deleted, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/run.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

// A board of areas "a", "b" and "c" of `messages` messages each, every
// third one Bob's, listed as `areas` says.
void MakeBoard(Board& board, int messages,
               const std::vector<std::string>& areas) {
  for (const char* area : {"a", "b", "c"}) {
    const std::string dir = board.Area(area);
    for (int n = 1; n <= messages; ++n)
      WriteFile(dir + "/" + std::to_string(n) + ".MSG",
                MakeMessage(n % 3 == 0 ? "Bob" : "Joe", "All", "Hi",
                            std::string(static_cast<size_t>(n % 7) * 30, 'x')));
  }
  WriteFile(board.dir / "Gumbit.Ctl", MakeControl({"Bob"}, areas));
}

// The area directory of a journal line's path: "a/" or "a" give "a".
std::string AreaOf(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  return path;
}

// What the journal shows, line by line, checked against the three rules;
// each broken rule adds a line to `broken`.
struct JournalCheck {
  std::vector<std::string> broken;
  int logSyncs = 0;
  int removals = 0;
};

JournalCheck CheckJournal(const std::vector<std::string>& journal, bool log) {
  JournalCheck check;
  std::set<std::string> logged;      // "a\3.MSG" as the log wrote it
  std::set<std::string> logOnDisk;   // of those, forced to the disk since
  std::set<std::string> shown;       // reports written to standard output
  std::map<std::string, size_t> lastRemoval;  // area: journal line
  std::map<std::string, size_t> lastDirSync;  // area: journal line
  size_t lastRecordWrite = 0, lastDatSync = 0;
  const std::string deleted = "    Deleted ";
  auto reportsIn = [&](const std::string& bytes, std::set<std::string>& into) {
    for (size_t at = bytes.find(deleted); at != std::string::npos;
         at = bytes.find(deleted, at + 1)) {
      const size_t from = at + deleted.size();
      const size_t end = bytes.find_first_of("\r\n", from);
      into.insert(bytes.substr(from, end - from));
    }
  };
  for (size_t i = 0; i < journal.size(); ++i) {
    const std::string& line = journal[i];
    if (line.rfind("console ", 0) == 0) {
      reportsIn(line, shown);
    } else if (line.rfind("write GumBit.Log ", 0) == 0) {
      reportsIn(line, logged);
    } else if (line == "sync GumBit.Log") {
      ++check.logSyncs;
      logOnDisk = logged;
    } else if (line.rfind("remove ", 0) == 0) {
      ++check.removals;
      const std::string path = line.substr(7);
      const size_t slash = path.find_last_of('/');
      const std::string area = AreaOf(path.substr(0, slash));
      const std::string asLogged = area + "\\" + path.substr(slash + 1);
      if (log && logOnDisk.count(asLogged) == 0)
        check.broken.push_back("deleted before its log entry was on the disk: " +
                               asLogged);
      if (shown.count(asLogged) == 0)
        check.broken.push_back("deleted before its report was shown: " +
                               asLogged);
      lastRemoval[area] = i;
    } else if (line.rfind("sync-dir ", 0) == 0) {
      lastDirSync[AreaOf(line.substr(9))] = i;
    } else if (line.rfind("write GumBit.Dat ", 0) == 0) {
      const std::string area = AreaOf(line.substr(17, 60).substr(
          0, line.substr(17, 60).find(' ')));
      auto removal = lastRemoval.find(area);
      if (removal != lastRemoval.end() &&
          (lastDirSync.count(area) == 0 || lastDirSync[area] < removal->second))
        check.broken.push_back("record of " + area +
                               " written before its deletions were on the disk");
      lastRecordWrite = i;
    } else if (line == "sync GumBit.Dat") {
      lastDatSync = i;
    }
  }
  if (lastRecordWrite > 0 && lastDatSync < lastRecordWrite)
    check.broken.push_back("the state file was not forced to the disk at the end");
  return check;
}

struct OrderRow {
  const char* what;
  const char* tail;
  int processors;
  int openFileLimit;
  int messages;
  // At most this many forcings of the log for the run.
  int mostLogSyncs;
};

// The three rules on whole runs: one processor and many, with and without
// LOG, a board whose batch holds every deletion and one under a limit of
// open files that makes it a few messages; "a" is listed twice, so that
// its second pass lists a directory deletions were waiting in.
TEST(DiskOrderTest, EveryDeletionAfterItsLogEntryEveryRecordAfterItsDeletions) {
  const OrderRow rows[] = {
      {"LOG, one processor", "CLEAR LOG", 1, 0, 90, 2},
      {"LOG, many processors", "CLEAR LOG", 0, 0, 90, 2},
      {"LOG, a small batch", "CLEAR LOG", 0, 72, 90, 30},
      {"LOG, a batch of one", "CLEAR LOG", 1, 24, 30, 31},
      {"without LOG", "CLEAR", 0, 0, 90, 0},
      {"without LOG, a small batch", "CLEAR", 0, 72, 90, 0},
  };
  for (const OrderRow& row : rows) {
    SCOPED_TRACE(row.what);
    Board board;
    MakeBoard(board, row.messages, {"a", "b", "c", "a"});
    board.platform.keepJournal = true;
    board.platform.processors = row.processors;
    board.platform.openFileLimit = row.openFileLimit;
    ASSERT_EQ(board.Run(row.tail), kExitDone) << Readable(board.platform.console);
    const bool log = std::string(row.tail).find("LOG") != std::string::npos;
    const JournalCheck check = CheckJournal(board.platform.journal, log);
    EXPECT_EQ(check.broken, std::vector<std::string>{});
    const int hits = 3 * (row.messages / 3);
    EXPECT_EQ(check.removals, hits);
    EXPECT_LE(check.logSyncs, row.mostLogSyncs);
    if (log) {
      EXPECT_GE(check.logSyncs, 1);
    }
    for (const char* area : {"a", "b", "c"})
      EXPECT_EQ(ListNames(board.dir / area).size(),
                static_cast<size_t>(row.messages - row.messages / 3));
    // The second pass over "a" found nothing left to check or delete.
    EXPECT_NE(board.platform.console.find("Killed " + std::to_string(hits)),
              std::string::npos)
        << Readable(board.platform.console);
  }
}

// A run that stops (a message that cannot be read) still deletes what it
// reported before, and writes the records that waited for those
// deletions, forced to the disk; every logged message is gone.
TEST(DiskOrderTest, AStopSettlesWhatWasReported) {
  for (int processors : {1, 0}) {
    SCOPED_TRACE(processors);
    Board board;
    MakeBoard(board, 30, {"a", "b", "c"});
    board.platform.keepJournal = true;
    board.platform.processors = processors;
    board.platform.beforeOpenMessage = [](const std::string& name) {
      return name == "20.MSG" ? EIO : 0;
    };
    // Every area has a 20.MSG: the run stops in "a".
    ASSERT_EQ(board.Run("CLEAR LOG"), kExitStopped);
    const JournalCheck check = CheckJournal(board.platform.journal, true);
    EXPECT_EQ(check.broken, std::vector<std::string>{});
    // Bob's 3, 6, ..., 18 were reported and logged, and are gone.
    EXPECT_EQ(check.removals, 6);
    const std::set<std::string> left = ListNames(board.dir / "a");
    for (int n = 3; n <= 18; n += 3)
      EXPECT_EQ(left.count(std::to_string(n) + ".MSG"), 0u) << n;
    EXPECT_EQ(left.count("21.MSG"), 1u);
    // No record for the area the stop came in.
    EXPECT_EQ(ReadFile(board.dir / "GumBit.Dat"), "");
  }
}

// A batch whose log entries are on the disk is deleted a few messages at
// a time while the walk goes on; a deletion that fails then stops the run
// at once. The rest of that batch still goes (it is logged), the area the
// failure came in keeps no record, and an earlier area whose deletions
// are all on the disk keeps its own. b's 12 fails while the walk is still
// in "b"; b's 30, its last, while it is in "c".
TEST(DiskOrderTest, ADeletionThatFailsWhileItsBatchDripsStopsAtOnce) {
  for (const char* failing : {"12.MSG", "30.MSG"})
    for (int processors : {1, 0}) {
      SCOPED_TRACE(std::string(failing) + ", " + std::to_string(processors));
      Board board;
      MakeBoard(board, 30, {"a", "b", "c"});
      board.platform.keepJournal = true;
      board.platform.processors = processors;
      board.platform.openFileLimit = 72;  // a batch of a few messages
      int seen = 0;
      board.platform.beforeRemove = [&](const std::string& name) {
        return name == failing && ++seen == 2 ? EACCES : 0;  // b's
      };
      ASSERT_EQ(board.Run("CLEAR LOG"), kExitStopped);
      const JournalCheck check = CheckJournal(board.platform.journal, true);
      EXPECT_EQ(check.broken, std::vector<std::string>{});
      // The batch's deletions went on between later reports: some message
      // was deleted after a later one was logged, before the next forcing.
      const std::vector<std::string>& journal = board.platform.journal;
      bool interleaved = false;
      for (size_t i = 0, lastWrite = 0, lastSync = 0; i < journal.size(); ++i) {
        if (journal[i].rfind("write GumBit.Log ", 0) == 0) lastWrite = i;
        if (journal[i] == "sync GumBit.Log") lastSync = i;
        if (journal[i].rfind("remove ", 0) == 0 && lastWrite > lastSync)
          interleaved = true;
      }
      EXPECT_TRUE(interleaved);
      // Every logged message but the one that failed is gone, and every
      // other one is there.
      const std::string log = ReadFile(board.dir / "GumBit.Log");
      const std::string failed = std::string("b\\") + failing;
      EXPECT_NE(log.find("Deleted " + failed), std::string::npos);
      for (const char* area : {"a", "b", "c"})
        for (int n = 3; n <= 30; n += 3) {
          const std::string name = std::string(area) + "\\" +
                                   std::to_string(n) + ".MSG";
          const bool logged = log.find(name) != std::string::npos;
          EXPECT_EQ(Exists(board.dir / (std::string(area) + "/" +
                                        std::to_string(n) + ".MSG")),
                    !logged || name == failed)
              << name;
        }
      EXPECT_EQ(ReadFile(board.dir / "GumBit.Dat"), MakeRecord("a\\", 20));
    }
}

// Standard output that refuses the reports: without LOG the screen is the
// only record, so the run stops before the message goes; with LOG the log
// holds the record and the run goes on.
TEST(DiskOrderTest, AReportStandardOutputRefusedStopsOnlyWithoutALog) {
  for (const char* tail : {"CLEAR", "CLEAR LOG"}) {
    SCOPED_TRACE(tail);
    Board board;
    WriteFile(board.Area("a") + "/3.MSG", MakeMessage("Bob", "", "", ""));
    WriteFile(board.dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
    board.platform.beforeWriteConsole = [](std::string_view bytes) {
      return bytes.find("Message From") != std::string_view::npos ? EPIPE : 0;
    };
    const int code = board.Run(tail);
    if (std::string(tail) == "CLEAR") {
      EXPECT_EQ(code, kExitStopped);
      EXPECT_TRUE(Exists(board.dir / "a/3.MSG"));
      ASSERT_EQ(board.platform.diagnostics.size(), 1u);
      EXPECT_EQ(board.platform.diagnostics[0],
                AsShownHere("gumbit: a/3.MSG: the report could not be written "
                            "to standard output (" +
                            board.platform.ErrorText(EPIPE) +
                            "); not deleted"));
    } else {
      EXPECT_EQ(code, kExitDone);
      EXPECT_FALSE(Exists(board.dir / "a/3.MSG"));
      EXPECT_EQ(board.platform.diagnostics, std::vector<std::string>{});
      EXPECT_NE(ReadFile(board.dir / "GumBit.Log").find("Deleted a\\3.MSG"),
                std::string::npos);
    }
  }
}

// A log that cannot be forced to the disk deletes nothing of its batch;
// a directory that cannot be forced keeps its area's record from the
// state file. Either way the run stops.
TEST(DiskOrderTest, WhatCannotBeForcedToTheDiskDeletesOrRecordsNothing) {
  {
    SCOPED_TRACE("the log");
    Board board;
    MakeBoard(board, 12, {"a"});
    board.platform.beforeSyncFile = [](int) { return EIO; };
    EXPECT_EQ(board.Run("CLEAR LOG"), kExitStopped);
    EXPECT_EQ(ListNames(board.dir / "a").size(), 12u);
    EXPECT_EQ(ReadFile(board.dir / "GumBit.Dat"), "");
    EXPECT_NE(board.platform.console.find("Device I/O error"), std::string::npos);
  }
  // Forced all in one call, and one by one (where the platform cannot
  // force them together).
  for (bool together : {true, false})
  for (const char* tail : {"CLEAR", "CLEAR LOG"}) {
    SCOPED_TRACE(std::string("a directory, ") + tail +
                 (together ? ", together" : ", one by one"));
    Board board;
    MakeBoard(board, 12, {"a", "b"});
    board.platform.syncTogether = together;
    board.platform.beforeSyncDirectory = [](const std::string& path) {
      return AreaOf(path) == "b" ? EIO : 0;
    };
    EXPECT_EQ(board.Run(tail), kExitStopped);
    // "a" was forced and keeps its record; "b" has none.
    EXPECT_EQ(ReadFile(board.dir / "GumBit.Dat"), MakeRecord("a\\", 8));
    EXPECT_EQ(ListNames(board.dir / "b").size(), 8u);
  }
}

}  // namespace
}  // namespace gumbit::testing
