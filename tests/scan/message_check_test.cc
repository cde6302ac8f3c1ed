// The message check through whole runs: what is searched, how a report is
// composed, the order of log, console and deletion, and every failure.
#include "scan/message_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "dos/stop.h"
#include "files/control_file.h"
#include "memory_platform.h"
#include "output/console.h"
#include "output/log_file.h"
#include "run/run.h"
#include "scan/another_file.h"
#include "scan/scan_types.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

// `board` with the listed `names`, the one area `area` and its message
// 1.MSG of `bytes`.
void OneMessage(Board& board, const std::vector<std::string>& names,
                std::string_view bytes, const std::string& area = "a") {
  board.Area(area);
  WriteFile(board.dir / "Gumbit.Ctl", MakeControl(names, {area}));
  WriteFile(board.dir / (area + "/1.MSG"), bytes);
}

std::string StopLine(const char* message, const char* address) {
  return std::string("\r\n") + message + " in module GUMBIT   at address " +
         address + "\r\n";
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The board of a test: the area "area", searched for the names below.
class MessageCheckTest : public BoardTest {
 protected:
  void SetUp() override {
    Area("area");
    WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob Dunce", "Robert"}, {"area"}));
  }
  void Message(const std::string& name, std::string_view bytes) {
    WriteFile(dir_ / ("area/" + name), bytes);
  }
  std::string Console() const { return Readable(platform_.console); }
  std::set<std::string> Left() const { return ListNames(dir_ / "area"); }
};

TEST_F(MessageCheckTest, WhatCountsAsAMatch) {
  struct Row {
    const char* label;
    std::vector<std::string> names;
    std::string message;
    const char* tail;
    const char* containing;  // nullptr: no report
  };
  std::string big(40000, 'x');
  std::string header = MakeMessage("Joe", "All", "Subject", "");
  const Row rows[] = {
      {"name only in the body", {"Bob Dunce"},
       MakeMessage("Joe", "All", "Hi", "greetings bob dunce!"), "", "BOB DUNCE"},
      {"first listed wins, not first in text", {"Robert", "Bob Dunce"},
       MakeMessage("Bob Dunce", "All", "", "and robert"), "", "ROBERT"},
      {"trailing blanks of a name must be there", {"Bob  "},
       MakeMessage("Joe", "", "", "bob."), "", nullptr},
      {"accented bytes compare exactly", {"Ren\xc9"},
       MakeMessage("Joe", "", "", "ren\xe9"), "", nullptr},
      {"empty and blank names never match", {"", "   ", "\t"},
       MakeMessage("Joe", "", "", "text"), "", nullptr},
      {"HEADER: a name after byte 144 is not searched", {"Bob Dunce"},
       MakeMessage("Joe", "All", "Hi", "bob dunce"), "HEADER", nullptr},
      {"HEADER: a name straddling byte 144 is not found", {"ABCDEF"},
       header.substr(0, 141) + "ABCDEF", "HEADER", nullptr},
      {"HEADER: a name in the subject is found", {"Bob Dunce"},
       MakeMessage("Joe", "All", "about bob dunce", ""), "HEADER", "BOB DUNCE"},
      {"HEADER: a 100-byte file is NUL-padded, not blank-padded", {"X   "},
       std::string(96, 'a') + "x   ", "HEADER", "X   "},
      {"HEADER: padding never supplies blanks", {"X    "},
       std::string(95, 'a') + "x   ", "HEADER", nullptr},
      {"a 40000-byte message with the name at its end", {"Bob Dunce"},
       big + "Bob Dunce", "", "BOB DUNCE"},
      {"an empty file matches nothing", {"Bob"}, "", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Board board;
    OneMessage(board, row.names, row.message);
    EXPECT_EQ(board.Run(std::string("CLEAR ") + row.tail), kExitDone);
    std::string console = Readable(board.platform.console);
    if (row.containing) {
      EXPECT_NE(console.find(std::string(" Containing ") + row.containing +
                             "\n    Deleted a\\1.MSG\n"),
                std::string::npos)
          << console;
      EXPECT_FALSE(Exists(board.dir / "a/1.MSG"));
    } else {
      EXPECT_EQ(console.find("Message From"), std::string::npos) << console;
      EXPECT_TRUE(Exists(board.dir / "a/1.MSG"));
    }
  }
}

TEST_F(MessageCheckTest, LongNamesAndPathsHaveNoCap) {
  // A 40,000-byte name in a message and a 33,000-byte area path: the
  // report and the progress line are held whole.
  std::string name(40000, 'N');
  std::string deep(33000, 'd');
  Message("1.MSG", "x" + std::string(40000, 'n') + "x");
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({name}, {"area", deep}));
  EXPECT_EQ(Run("CLEAR LOG"), kExitDone);
  EXPECT_TRUE(Left().empty());
  EXPECT_NE(platform_.console.find(" Containing " + name +
                                   "\n\r    Deleted area\\1.MSG"),
            std::string::npos);
  EXPECT_NE(platform_.console.find("Searching Directory " + deep + "\\ for"),
            std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "GumBit.Log").find(name), std::string::npos);
}

TEST_F(MessageCheckTest, SenderIsTheFirst36BytesUpToTheirNul) {
  // The sender is the first 36 bytes of the message up to the first NUL
  // among them (the field is a NUL-ended string, and a tosser may leave
  // junk after the NUL), upper-cased, less their control codes; byte 255
  // shows as a blank on the console and stays in the log. The name search
  // still looks at every byte. A read may give fewer bytes than asked for:
  // the first listed name found early must not cut the sender short.
  struct Row {
    const char* label;
    std::vector<std::string> names;
    std::string message;
    size_t maxRead;  // 0: reads give all they can
    std::string sender, name;
  };
  const std::string north =
      MakeMessage("Bob Dunce of the North", "", "", "body with bob again");
  const Row rows[] = {
      {"a 20-byte message with control codes and 255; its NUL ends it",
       {"Bob Dunce", "Robert"},
       std::string("bob dunce\x01\xff\t\0\0zz\r\nabcd", 20), 0,
       "BOB DUNCE\xff", "BOB DUNCE"},
      {"junk after the sender's NUL is not the sender's", {"Bob"},
       MakeMessage(std::string("Bob\0\x90U \x2e\x31\x01\x02U\xffzz", 14),
                   "All", "Hi", ""),
       0, "BOB", "BOB"},
      {"junk after the NUL, read a byte at a time", {"Bob"},
       MakeMessage(std::string("Bob\0\x90U \x2e\x31\x01\x02U\xffzz", 14),
                   "All", "Hi", ""),
       1, "BOB", "BOB"},
      {"a name only in the junk after the NUL is still found",
       {"Bob Dunce", "Robert"},
       MakeMessage(std::string("Joe\0robert", 10), "All", "Hi", ""), 0, "JOE",
       "ROBERT"},
      {"a sender field that starts with its NUL is empty", {"Robert"},
       MakeMessage(std::string("\0robert", 7), "All", "Hi", ""), 0, "",
       "ROBERT"},
      {"reads of 1 byte", {"Bob"}, north, 1, "BOB DUNCE OF THE NORTH", "BOB"},
      {"reads of 3 bytes", {"Bob"}, north, 3, "BOB DUNCE OF THE NORTH", "BOB"},
      {"reads of 7 bytes", {"Bob"}, north, 7, "BOB DUNCE OF THE NORTH", "BOB"},
      {"a sender field longer than 36 bytes is cut", {"Bob Dunce", "Robert"},
       std::string(40, 'r') + "obert", 0, std::string(36, 'R'), "ROBERT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Board board;
    OneMessage(board, row.names, row.message);
    board.platform.maxRead = row.maxRead;
    EXPECT_EQ(board.Run("CLEAR LOG"), kExitDone);
    const std::string line =
        "  Message From: " + row.sender + " Containing " + row.name +
        "\n\r    Deleted a\\1.MSG";
    std::string shown = line;
    std::replace(shown.begin(), shown.end(), '\xff', ' ');
    EXPECT_NE(board.platform.console.find(shown + "\n\r"), std::string::npos)
        << Readable(board.platform.console);
    EXPECT_NE(ReadFile(board.dir / "GumBit.Log").find(line + "\r\n"),
              std::string::npos);
  }
}

TEST_F(MessageCheckTest, NoKillReportsCountsAndKeeps) {
  for (int n = 1; n <= 4; ++n)
    Message(std::to_string(n) + ".MSG", MakeMessage("Bob Dunce", "", "", ""));
  EXPECT_EQ(Run("CLEAR NOKILL"), kExitDone);
  EXPECT_EQ(Left().size(), 4u);
  EXPECT_NE(Console().find("\nKilled 4 Messages from GumBits\n"),
            std::string::npos);
  // The record still takes the reports of the area off its highest number.
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("area\\", 0) + MakeRecord("", 0));
}

TEST_F(MessageCheckTest, LogAppendsAtTheFirstCtrlZOfItsTail) {
  struct Row {
    const char* label;
    std::string before;
    size_t keep;  // bytes of the old log before the new text
  };
  const std::string oldLine(300, 'o');
  const Row rows[] = {
      {"no log yet", "", 0},
      {"plain log", oldLine, 300},
      {"Ctrl-Z at the end", oldLine + "\x1a", 300},
      {"Ctrl-Z ten bytes before the end", oldLine + "\x1a" + "123456789", 300},
      {"Ctrl-Z beyond the last 128 bytes is not seen",
       std::string("\x1a") + oldLine, 301},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Board board;
    OneMessage(board, {"Bob"}, MakeMessage("Bob", "", "", ""));
    if (!row.before.empty()) WriteFile(board.dir / "gumbit.log", row.before);
    board.platform.clock = {1994, 3, 7, 9, 5, 1, 49};
    ASSERT_EQ(board.Run("CLEAR LOG"), kExitDone);
    std::string entry =
        "03-07-1994 09:05:01\n\r  Message From: BOB Containing BOB\n\r"
        "    Deleted a\\1.MSG\r\n\n\rKilled 1 Messages from GumBits\r\n";
    std::string logName = row.before.empty() ? "GumBit.Log" : "gumbit.log";
    std::string expected = row.before.substr(0, row.keep) + entry;
    if (row.before.size() > expected.size())
      expected += row.before.substr(expected.size());
    EXPECT_EQ(ReadFile(board.dir / logName), expected);
    EXPECT_EQ(ListNames(board.dir.path()).count("GumBit.Log"), row.before.empty());
  }
}

TEST_F(MessageCheckTest, RunWithoutReportsLeavesTheLogAlone) {
  Message("1.MSG", MakeMessage("Joe", "", "", ""));
  EXPECT_EQ(Run("CLEAR LOG"), kExitDone);
  EXPECT_FALSE(Exists(dir_ / "GumBit.Log"));
  Message("2.MSG", MakeMessage("Bob Dunce", "", "", ""));
  EXPECT_EQ(Run("CLEAR"), kExitDone);
  EXPECT_FALSE(Exists(dir_ / "GumBit.Log")) << "reports without LOG";
}

TEST_F(MessageCheckTest, FailuresAroundOneMessage) {
  // One matching message, one failure met on its way, and what the run
  // leaves behind: how far the report got, the message, the log (where a
  // stop after the log was opened is the last entry) and the area's record.
  const std::string entry =
      "12-22-2026 10:00:00\n\r  Message From: BOB DUNCE Containing BOB DUNCE"
      "\n\r    Deleted area\\1.MSG\r\n";
  const std::string oldRecord = MakeRecord("area\\", 0);
  struct Row {
    const char* label;
    std::function<void(const TempDir&, TestPlatform&)> disturb;
    const char* tail;
    const char* stop;
    const char* address;
    bool shown;                      // the report reached the console
    std::set<std::string> left;      // the area's files afterwards
    std::optional<std::string> log;  // nothing: no log file
    std::string record;              // GumBit.Dat afterwards
    const char* diagnostic;          // the line on standard error
    // Takes the message away while the run holds it open, which only
    // systems that let a name go while its file is open allow.
    bool whileHeldOpen = false;
    bool announced = true;  // the area's progress line was shown
  };
  const Row rows[] = {
      {"a read-only message is reported, then stops the deletion",
       [](const TempDir& dir, TestPlatform&) {
         MakeReadOnly(dir / "area/1.MSG");
       },
       "CLEAR LOG", "Path/File access error", "1A2B:0A18", true, {"1.MSG"},
       entry + "Path/File access error in module GUMBIT   at address "
               "1A2B:0A18\r\n",
       "",
       "gumbit: area/1.MSG: the file is read-only (no write permission in its mode)"},
      // Before the first area is announced: nothing read, shown or deleted.
      {"a read-only state file stops before the first area",
       [&oldRecord](const TempDir& dir, TestPlatform& platform) {
         WriteFile(dir / "GumBit.Dat", oldRecord);
         MakeReadOnly(dir / "GumBit.Dat");
         platform.beforeOpenMessage = [](const std::string& name) {
           ADD_FAILURE() << name << " opened";
           return 0;
         };
       },
       "LOG", "Path/File access error", "1A2B:02C4", false, {"1.MSG"},
       std::nullopt, oldRecord,
       "gumbit: GumBit.Dat: the file could be opened for reading only (read-only, or no write permission)",
       false, false},
      {"a read-only log stops before the report is shown",
       [](const TempDir& dir, TestPlatform&) {
         WriteFile(dir / "GumBit.Log", "old");
         MakeReadOnly(dir / "GumBit.Log");
       },
       "CLEAR LOG", "Path/File access error", "1A2B:0B06", false, {"1.MSG"},
       "old", "",
       "gumbit: GumBit.Log: the file is read-only (no write permission in its mode)"},
      // (As the walk opens it, on one processor: where areas are listed
      // ahead, the walk lists the area again and goes on without it.)
      {"a message gone before it is opened; no empty file takes its place",
       [](const TempDir& dir, TestPlatform& platform) {
         platform.processors = 1;
         const std::thread::id walk = std::this_thread::get_id();
         platform.beforeOpenMessage = [&dir, walk](const std::string& name) {
           if (std::this_thread::get_id() == walk)
             support::RemoveFile(dir / ("area/" + name));
           return 0;
         };
       },
       "CLEAR", "File not found", "1A2B:0904", false, {}, std::nullopt, "",
       "gumbit: area/1.MSG: No such file or directory"},
      {"a message gone before it is deleted",
       [](const TempDir& dir, TestPlatform& platform) {
         platform.beforeRemove = [&dir](const std::string& name) {
           support::RemoveFile(dir / ("area/" + name));
           return 0;
         };
       },
       "CLEAR LOG", "File not found", "1A2B:0A18", true, {},
       entry + "File not found in module GUMBIT   at address 1A2B:0A18\r\n",
       "",
       "gumbit: area/1.MSG: No such file or directory", true},
      {"another file, read-only, in the message's place as it is logged",
       [](const TempDir& dir, TestPlatform& platform) {
         OnceBeforeWriting(platform, "Deleted area\\1.MSG", [&dir] {
           PutAnotherFileInPlace(dir / "area/1.MSG");
           MakeReadOnly(dir / "area/1.MSG");
         });
       },
       "CLEAR LOG", "File not found", "1A2B:0A18", true, {"1.MSG"},
       entry + "File not found in module GUMBIT   at address 1A2B:0A18\r\n",
       "",
       "gumbit: area/1.MSG: the file now in the message's place is not the "
       "one read; nothing deleted",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.whileHeldOpen && !support::NamesGoWhileOpen()) continue;
    Board board;
    OneMessage(board, {"Bob Dunce", "Robert"}, MakeMessage("Bob Dunce", "", "", ""),
               "area");
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    row.disturb(dir, platform);
    EXPECT_EQ(board.Run(row.tail), kExitStopped);
    EXPECT_TRUE(EndsWith(platform.console, StopLine(row.stop, row.address)))
        << Readable(platform.console);
    EXPECT_EQ(Readable(platform.console)
                  .find("Containing BOB DUNCE\n    Deleted area\\1.MSG\n") !=
                  std::string::npos,
              row.shown);
    EXPECT_EQ(platform.console.find("Searching Directory area\\") !=
                  std::string::npos,
              row.announced);
    EXPECT_EQ(ListNames(dir / "area"), row.left);
    EXPECT_EQ(Exists(dir / "GumBit.Log"), row.log.has_value());
    if (row.log) {
      EXPECT_EQ(ReadFile(dir / "GumBit.Log"), *row.log);
    }
    EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), row.record);
    EXPECT_EQ(platform.diagnostics,
              (std::vector<std::string>{AsShownHere(row.diagnostic)}));
  }
}

TEST_F(MessageCheckTest, ReadOnlyMessageIsOnlyReportedWithNoKill) {
  Message("1.MSG", MakeMessage("Bob Dunce", "", "", ""));
  MakeReadOnly(dir_ / "area/1.MSG");
  EXPECT_EQ(Run("CLEAR NOKILL"), kExitDone);
  EXPECT_NE(Console().find("Containing BOB DUNCE\n    Deleted area\\1.MSG\n"),
            std::string::npos);
  EXPECT_EQ(Left(), (std::set<std::string>{"1.MSG"}));
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("area\\", 0) + MakeRecord("", 0));
}

TEST_F(MessageCheckTest, AnotherFileInTheMessagesPlaceIsNotDeleted) {
  // Between the reading of the message and its deletion another file takes
  // its name (here once the report is on the screen): only the very file
  // that was read may go, so the run stops and the newcomer stays, also
  // when it holds the same bytes.
  if (!support::NamesGoWhileOpen())
    GTEST_SKIP() << "no other file can take the name of a file held open here";
  const std::string read = MakeMessage("Bob Dunce", "All", "Hi", "");
  const std::string others[] = {MakeMessage("Joe", "All", "Hi", "new mail"),
                                read};
  for (const std::string& other : others) {
    SCOPED_TRACE(other == read ? "a copy of the message" : "another message");
    Board board;
    OneMessage(board, {"Bob Dunce"}, read);
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    WriteFile(dir / "newcomer", other);
    int swaps = 0;
    platform.afterWriteConsole = [&](std::string_view bytes) {
      if (bytes.find("Deleted a\\1.MSG") == std::string_view::npos) return;
      ++swaps;
      support::MoveOver(dir / "newcomer", dir / "a/1.MSG");
    };
    EXPECT_EQ(board.Run("CLEAR LOG"), kExitStopped);
    EXPECT_EQ(swaps, 1);
    EXPECT_TRUE(EndsWith(platform.console,
                         StopLine("File not found", "1A2B:0A18")));
    EXPECT_EQ(ListNames(dir / "a"), (std::set<std::string>{"1.MSG"}));
    EXPECT_EQ(ReadFile(dir / "a/1.MSG"), other);
    EXPECT_EQ(ReadFile(dir / "GumBit.Log").find("Killed"), std::string::npos);
    EXPECT_EQ(platform.diagnostics,
              (std::vector<std::string>{
                  "gumbit: a/1.MSG: the file now in the message's place is "
                  "not the one read; nothing deleted"}));
  }
}

#ifndef _WIN32
// The deletion moves the message aside first, and a file it finds there
// that is not the message goes back to the message's name. Where something
// has taken that name again meanwhile, the file stays under the name aside,
// and standard error names both; likewise the message itself when it could
// be neither deleted nor given its name back. Nothing is lost.
TEST_F(MessageCheckTest, AFileThatCannotGetItsNameBackIsKeptAside) {
  const std::string read = MakeMessage("Bob Dunce", "All", "Hi", "");
  const std::string newer = MakeMessage("Joe", "All", "Hi", "new mail");
  const std::string third = MakeMessage("Ann", "All", "Hi", "more mail");
  struct Row {
    const char* label;
    bool otherBefore;  // `newer` takes the name before the deletion
    bool unlinkFails;  // the unlink aside fails (EIO)
    bool thirdAfter;   // `third` takes the name once the entry is aside
    int refusal;       // how renames that replace nothing are refused
    std::string atName, aside;  // the bytes afterwards; "" for none
    std::string first;  // the first line on standard error, "A" the aside
    std::string stop;   // the stop's line on standard error
    const char* stopped;  // the stop's message on the screen
  };
  const std::string notTheOneRead =
      "gumbit: a/1.MSG: the file now in the message's place is not the one "
      "read; nothing deleted";
  const std::string otherKept =
      "gumbit: a/1.MSG: another file took the message's name and could not "
      "be given it back; it is kept in the same directory as A";
  const std::string messageKept =
      "gumbit: a/1.MSG: the message could not be deleted, nor given its name "
      "back; it is kept in the same directory as A";
  const std::string failed = "gumbit: a/1.MSG: " + std::string(strerror(EIO));
  const Row rows[] = {
      {"the name taken again", true, false, true, 0, third, newer, otherKept,
       notTheOneRead, "File not found"},
      {"the name taken again, renames that replace nothing refused", true,
       false, true, EOPNOTSUPP, third, newer, otherKept, notTheOneRead,
       "File not found"},
      {"another file gets its name back", true, false, false, 0, newer, "", "",
       notTheOneRead, "File not found"},
      {"the unlink fails: the message gets its name back", false, true, false,
       0, read, "", "", failed, "Device I/O error"},
      {"the unlink fails and the name is taken", false, true, true, EINVAL,
       third, read, messageKept, failed, "Device I/O error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Board board;
    OneMessage(board, {"Bob Dunce"}, read);
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    WriteFile(dir / "newer", newer);
    WriteFile(dir / "third", third);
    platform.beforeRemove = [&](const std::string&) {
      if (row.otherBefore) support::MoveOver(dir / "newer", dir / "a/1.MSG");
      return 0;
    };
    platform.beforeRemovalStep = [&](const TestPlatform::RemovalStep& step) {
      if (step.step == "rename-noreplace" && row.refusal) return row.refusal;
      return step.step == "unlink" && row.unlinkFails ? EIO : 0;
    };
    std::string aside;
    platform.afterRemovalStep = [&](const TestPlatform::RemovalStep& step,
                                    int result) {
      if (step.from != "1.MSG" || result != 0) return;
      aside = step.to;
      if (row.thirdAfter) support::MoveOver(dir / "third", dir / "a/1.MSG");
    };
    EXPECT_EQ(board.Run("CLEAR"), kExitStopped);
    EXPECT_TRUE(EndsWith(platform.console, StopLine(row.stopped, "1A2B:0A18")))
        << Readable(platform.console);
    std::set<std::string> left{"1.MSG"};
    if (!row.aside.empty()) left.insert(aside);
    EXPECT_EQ(ListNames(dir / "a"), left);
    EXPECT_EQ(ReadFile(dir / "a/1.MSG"), row.atName);
    if (!row.aside.empty()) {
      EXPECT_EQ(ReadFile(dir / ("a/" + aside)), row.aside);
    }
    std::vector<std::string> lines;
    if (!row.first.empty())
      lines.push_back(row.first.substr(0, row.first.size() - 1) + aside);
    lines.push_back(row.stop);
    EXPECT_EQ(platform.diagnostics, lines);
  }
}
#endif


TEST_F(MessageCheckTest, UnreadableOrFailingAreaDirectoryStops) {
  struct Row {
    int error;
    const char* message;
  } rows[] = {{EACCES, "Path/File access error"},
              {EIO, "Device I/O error"},
              {ENXIO, "Device unavailable"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    Board board;
    OneMessage(board, {"Bob"}, MakeMessage("Bob", "", "", ""));
    board.Area("b");
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a", "b"}));
    platform.beforeOpenDirectory = [&row](const std::string& path) {
      return path == AsShownHere("b/") ? row.error : 0;
    };
    EXPECT_EQ(board.Run("CLEAR"), kExitStopped);
    EXPECT_TRUE(EndsWith(platform.console,
                         StopLine(row.message, "1A2B:07A2")));
    EXPECT_EQ(platform.diagnostics,
              (std::vector<std::string>{AsShownHere("gumbit: b/: ") +
                                        std::string(strerror(row.error))}));
    EXPECT_NE(Readable(platform.console)
                  .find("  ...Searching Directory b\\ for GumBits...\n"),
              std::string::npos);
    EXPECT_FALSE(Exists(dir / "a/1.MSG")) << "the first area was done";
    EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), MakeRecord("a\\", 0));
  }
}

TEST_F(MessageCheckTest, DiskFullWhileWritingTheLogOrARecord) {
  for (std::string_view target : {"log", "record"}) {
    SCOPED_TRACE(target);
    Board board;
    OneMessage(board, {"Bob"}, MakeMessage("Bob", "", "", ""));
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    platform.beforeWrite = [target](std::string_view bytes) {
      bool isRecord = bytes.size() == 62;
      return (target == "record") == isRecord ? ENOSPC : 0;
    };
    EXPECT_EQ(board.Run("CLEAR LOG"), kExitStopped);
    EXPECT_TRUE(EndsWith(platform.console,
                         StopLine("Disk full", target == "log" ? "1A2B:0B3A"
                                                               : "1A2B:02C4")));
    EXPECT_EQ(platform.diagnostics,
              (std::vector<std::string>{
                  target == "log"
                      ? "gumbit: GumBit.Log: No space left on device"
                      : "gumbit: GumBit.Dat: No space left on device"}));
    // The log entry comes before the deletion, so a failed entry keeps the
    // message; a failed record comes after it.
    EXPECT_EQ(Exists(dir / "a/1.MSG"), target == "log");
    // The stop goes into the log as its last entry, when the log takes it.
    const std::string log = ReadFile(dir / "GumBit.Log");
    if (target == "log") {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_TRUE(EndsWith(log, "    Deleted a\\1.MSG\r\nDisk full in module "
                                "GUMBIT   at address 1A2B:02C4\r\n"))
          << log;
    }
  }
}


// A message read ahead by a worker, committed on the walk: before anything
// is shown the file at the message's name is compared with the file that
// was read; on any difference the walk reads the message again itself and
// acts on what it finds now.
namespace confirm {

const std::string kHit = MakeMessage("Bob Dunce", "All", "Hi", "");
const std::string kOther = MakeMessage("Joe Sysop", "All", "Hi", "");  // as long
const std::string kOtherHit = MakeMessage("Vera", "All", "Hi", "bob dunce");

struct Row {
  const char* label;
  bool held;  // the worker kept the message open, else it closed it
  // What happens to the message between its read and the commit.
  std::function<void(MemoryPlatform&)> change;
  const char* sender;  // the sender reported; nullptr: no report
  const char* left;    // the file's bytes left at its name; nullptr: gone
};

TEST(CommitReadAheadTest, TheFileAtTheNameMustBeTheFileRead) {
  auto replace = [](MemoryPlatform& p, const std::string& bytes, uint64_t inode) {
    MemoryFile newcomer{bytes, false, inode, 0};
    newcomer.modifiedNs = newcomer.changedNs = 9000;
    p.area["1.MSG"] = newcomer;
  };
  const Row rows[] = {
      {"held, unchanged", true, nullptr, "BOB DUNCE", nullptr},
      {"opened again, unchanged", false, nullptr, "BOB DUNCE", nullptr},
      {"held, rewritten in place", true,
       [](MemoryPlatform& p) {
         MemoryFile& f = p.area["1.MSG"];
         f.bytes = kOther;
         f.modifiedNs = f.changedNs = 9000;
       },
       nullptr, "other"},
      {"opened again, only the change time differs", false,
       [](MemoryPlatform& p) {
         MemoryFile& f = p.area["1.MSG"];
         f.bytes = kOther;
         f.changedNs = 9000;
       },
       nullptr, "other"},
      {"held, only the modification time differs", true,
       [](MemoryPlatform& p) {
         MemoryFile& f = p.area["1.MSG"];
         f.bytes = kOther;
         f.modifiedNs = 9000;
       },
       nullptr, "other"},
      {"opened again, only the size differs", false,
       [](MemoryPlatform& p) { p.area["1.MSG"].bytes = kOther + "x"; }, nullptr,
       "other"},
      {"opened again, another file with the same inode number", false,
       [&](MemoryPlatform& p) { replace(p, kOther, 500); }, nullptr, "other"},
      {"held, another file of the same size and times", true,
       [](MemoryPlatform& p) {
         MemoryFile newcomer{kOther, false, 777, 0};
         newcomer.modifiedNs = 1000;
         newcomer.changedNs = 2000;
         p.area["1.MSG"] = newcomer;
       },
       nullptr, "other"},
      {"held, another file that names somebody too", true,
       [&](MemoryPlatform& p) { replace(p, kOtherHit, 777); }, "VERA", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform platform;
    MemoryFile message{kHit, false, 500, 0};
    message.modifiedNs = 1000;
    message.changedNs = 2000;
    platform.area["1.MSG"] = message;
    RunOptions options;
    RunCounters counters;
    Console console(platform, counters.screenLines);
    LogFile log(platform);
    const ScanContext scan{platform, options, counters, console};
    const NameList names{"BOB DUNCE"};
    MessageChecker checker(scan, names, log);
    const int dir = MemoryPlatform::kAreaDirectory;

    // The worker's read.
    MessageReader reader(platform, checker.matcher(), false);
    MessageRead read;
    reader.Read(dir, "1.MSG", read, row.held);
    ASSERT_TRUE(read.Reported());
    const int workerFile = read.file;
    if (row.held) {
      ASSERT_EQ(read.holder, Holder::kWalk);
      read.holder = Holder::kReader;  // it stays in the worker's hands
      read.file = -1;
    } else {
      ASSERT_EQ(read.holder, Holder::kNobody);
    }
    if (row.change) row.change(platform);

    bool reported = false;
    try {
      reported = checker.CommitReadAhead(dir, "area\\", "1.MSG", read);
    } catch (const StopRunError&) {
      ADD_FAILURE() << "the run stopped";
    }
    console.Flush();
    EXPECT_EQ(reported, row.sender != nullptr);
    if (row.sender)
      EXPECT_NE(platform.console.find(std::string("Message From: ") + row.sender),
                std::string::npos)
          << platform.console;
    else
      EXPECT_EQ(platform.console, "");
    auto it = platform.area.find("1.MSG");
    if (row.left == nullptr) {
      EXPECT_EQ(it, platform.area.end());
    } else {
      ASSERT_NE(it, platform.area.end());
      EXPECT_EQ(it->second.bytes.substr(0, kOther.size()), kOther);
    }
    if (workerFile >= 0) platform.Close(workerFile);
    EXPECT_EQ(platform.OpenCount(), 0u);
  }
}

}  // namespace confirm

}  // namespace
}  // namespace gumbit::testing
