// The whole run in-process, on real temporary directories, with the console
// captured byte for byte.
#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "test_util.h"

namespace gumbit::testing {
namespace {

const std::string kBannerBytes =
    "\n\rQuillamy's GumBit III, Grand Son of GumBit.\n\r";

class RunTest : public BoardTest {};

// The board the lock and listing tests start from: Bob listed, and the
// area "a" holding his message 3.MSG.
void BobsMessage(Board& board) {
  WriteFile(board.Area("a") + "/3.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(board.dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
}

TEST_F(RunTest, HelpPathWhenControlFileMissing) {
  EXPECT_EQ(Run("CLEAR"), kExitNoControl);
  const std::string expected =
      kBannerBytes + "\a\a" +
      "\n\rCouldn't find GUMBIT.CTL file, Son of Gumbit must have a GUMBIT.CTL "
      "file\n\r\n\r"
      "\n\r    GUMBIT.CTL file to be set up as follows:\n\r\n\r\n\r"
      "Gumbits      <---Tells Son of GumBit that GumBits are to follow\n\r"
      "Bob Dunce    <---As many GumBits as you want to list (256 max)\n\r"
      "Robert Dunce\n\r"
      "Areas        <---Areas to look in are to follow (256 max)\n\r"
      "F:\\QUILLAMY\\\n\rF:\\General\\\n\r\n\r";
  EXPECT_EQ(platform_.console, expected);
  EXPECT_EQ(platform_.screen,
            (std::vector<std::string>{"clear", "cursor 16 1"}));
  EXPECT_TRUE(ListNames(dir_.path()).empty()) << "no GumBit.Dat on this path";
  EXPECT_EQ(platform_.diagnostics,
            (std::vector<std::string>{
                "gumbit: " + support::RealPath(dir_.path()) +
                ": no control file Gumbit.Ctl here"}));
  EXPECT_EQ(platform_.diagnosticsAt,
            (std::vector<size_t>{platform_.console.size()}))
      << "below the help screen";
}

TEST_F(RunTest, AControlFileSavedWithTxtAddedIsPointedOut) {
  // Notepad saves "Gumbit.Ctl" as "Gumbit.Ctl.txt" (Explorer hides the
  // ".txt"): the line says so and how to rename it; the help screen and the
  // exit code stay. Names that only look alike, or a "Gumbit.Ctl" that is
  // no file standing in the name's way, get no rename command.
#ifdef _WIN32
  const std::string rename = "ren";
#else
  const std::string rename = "mv";
#endif
  const std::string saved = " (saved with .txt added to its name); ";
  struct Row {
    std::vector<std::string> files;  // the file names made
    std::vector<std::string> dirs;   // the directory names made
    std::string reason;  // after "no control file Gumbit.Ctl here"
  } rows[] = {
      {{"Gumbit.Ctl.txt"}, {},
       ", but there is Gumbit.Ctl.txt" + saved + "rename it: " + rename +
           " Gumbit.Ctl.txt Gumbit.Ctl"},
      {{"GUMBIT.CTL.TXT"}, {},
       ", but there is GUMBIT.CTL.TXT" + saved + "rename it: " + rename +
           " GUMBIT.CTL.TXT Gumbit.Ctl"},
      {{"gumbit.ctl.Txt"}, {},
       ", but there is gumbit.ctl.Txt" + saved + "rename it: " + rename +
           " gumbit.ctl.Txt Gumbit.Ctl"},
      {{"Gumbit.Ctl.txt"}, {"Gumbit.Ctl"},
       ", but there is Gumbit.Ctl.txt" + saved +
           "rename it to Gumbit.Ctl once what is called Gumbit.Ctl here, "
           "which is no file, is out of the way"},
      {{}, {"Gumbit.Ctl.txt"}, ""},
      {{"Gumbit.txt", "Gumbit.Ctl.txt.bak", "Gumbit.Ctl.tx", "Gumbit.Ctl .txt"},
       {},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    for (const std::string& name : row.files)
      WriteFile(board.dir / name, MakeControl({"Bob"}, {"a"}));
    for (const std::string& name : row.dirs) board.Area(name);
    const std::set<std::string> before = ListNames(board.dir.path());
    EXPECT_EQ(board.Run("CLEAR"), kExitNoControl);
    EXPECT_NE(board.platform.console.find("Couldn't find GUMBIT.CTL file"),
              std::string::npos);
    EXPECT_EQ(board.platform.screen,
              (std::vector<std::string>{"clear", "cursor 16 1"}));
    EXPECT_EQ(board.platform.diagnostics,
              (std::vector<std::string>{
                  "gumbit: " + support::RealPath(board.dir.path()) +
                  ": no control file Gumbit.Ctl here" + row.reason}));
    EXPECT_EQ(ListNames(board.dir.path()), before) << "nothing renamed";
  }
}

TEST_F(RunTest, ControlFileWithoutAreas) {
  // Empty file, Ctrl-Z only, and names without a marker: nothing scanned.
  for (std::string control : {std::string(), std::string("\x1a"),
                              std::string("Gumbits\r\nBob\r\n")}) {
    SCOPED_TRACE(control);
    TestPlatform again;
    remove((dir_ / "GumBit.Dat").c_str());
    WriteFile(dir_ / "gumbit.ctl", control);
    EXPECT_EQ(RunIn(dir_.path(), "", again), kExitDone);
    EXPECT_EQ(again.console,
              kBannerBytes +
                  "\n\rSearched 0 Messages in 0 Directories in 0 Seconds\n\r");
    EXPECT_EQ(again.screen,
              (std::vector<std::string>{"clear", "cursor 4 1"}));
    EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"), "");
    EXPECT_EQ(again.diagnostics,
              (std::vector<std::string>{
                  "gumbit: gumbit.ctl: no marker line (a line beginning with "
                  "AREA), so no area is searched"}));
  }
}

TEST_F(RunTest, AMarkerLineThatNamesADirectoryOfMessagesIsNamed) {
  // The marker line left out: the first area line is taken for it.
  std::string general = Area("areas");
  MakeDir(general + "/General");
  WriteFile(general + "/General/1.MSG", MakeMessage("Bob", "", "", ""));
  std::string netmail = Area("Netmail");
  WriteFile(netmail + "/1.MSG", MakeMessage("Bob", "", "", ""));
  const std::string why =
      ": a directory of messages, but this line of Gumbit.Ctl was taken as "
      "its marker line (it begins with AREA), so this area is not searched";
  struct Row {
    const char* control;
    std::vector<std::string> diagnostics;
  } rows[] = {
      {"Gumbits\r\nBob\r\nareas\\General\r\nNetmail\r\n",
       {AsShownHere("gumbit: areas/General/") + why}},
      {"Gumbits\r\nBob\r\nareas/General/\r\n",
       {"gumbit: areas/General/" + why,
        "gumbit: Gumbit.Ctl: no area directory after the marker line, so no "
        "area is searched"}},
      // A marker that names no directory, or one without messages, is the
      // usual case and says nothing.
      {"Gumbits\r\nBob\r\nAreas\r\nNetmail\r\n", {}},
      {"Gumbits\r\nBob\r\nareas\r\nNetmail\r\n", {}},
  };
  std::string console;  // of the last row's run
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    TestPlatform again;
    WriteFile(dir_ / "Gumbit.Ctl", row.control);
    EXPECT_EQ(RunIn(dir_.path(), "NOKILL CLEAR", again), kExitDone);
    EXPECT_EQ(again.diagnostics, row.diagnostics);
    EXPECT_TRUE(Exists(general + "/General/1.MSG"));
    console = again.console;
  }
  // The run goes on: the areas after it are searched.
  EXPECT_NE(Readable(console).find("Searched 1 Messages in 1 "
                                             "Directories"),
            std::string::npos);
}

TEST_F(RunTest, OnlyEmptyAreaLinesWriteBlankRecords) {
  WriteFile(dir_ / "Gumbit.Ctl", "Gumbits\r\nBob\r\nAreas\r\n\r\n   \r\n\tx\r\n");
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_EQ(platform_.console,
            kBannerBytes +
                "\n\rSearched 0 Messages in 0 Directories in 0 Seconds\n\r");
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("", 0) + MakeRecord("   ", 0) + MakeRecord("", 0) +
                MakeRecord("", 0));
  const std::vector<std::string> noArea{
      "gumbit: Gumbit.Ctl: no area directory after the marker line, so no "
      "area is searched"};
  EXPECT_EQ(platform_.diagnostics, noArea);

  // The marker as the last line: the same line. One area line: none.
  for (const char* control : {"Gumbits\r\nBob\r\nAreas", "Areas\r\n"}) {
    SCOPED_TRACE(control);
    TestPlatform again;
    WriteFile(dir_ / "Gumbit.Ctl", control);
    EXPECT_EQ(RunIn(dir_.path(), "", again), kExitDone);
    EXPECT_EQ(again.diagnostics, noArea);
  }
  TestPlatform again;
  WriteFile(dir_ / "Gumbit.Ctl", "Gumbits\r\nAreas\r\n\r\n  x\r\n");
  EXPECT_EQ(RunIn(dir_.path(), "", again), kExitDone);
  EXPECT_EQ(again.diagnostics,
            (std::vector<std::string>{
                AsShownHere("gumbit:   x/: No such file or directory")}))
      << "an area line with leading blanks is an area";
}

TEST_F(RunTest, AreaLinesThroughAFileAreNoDirectory) {
  // The same words on every system: a file named as an area, or a path
  // that goes on through one, is not a directory; a missing one is missing.
  WriteFile(dir_ / "f.txt", "a file, not an area");
  Area("sub");
  WriteFile(dir_ / "sub/g.txt", "another");
  WriteFile(dir_ / "Gumbit.Ctl",
            MakeControl({"Bob"}, {"f.txt", "f.txt\\Sub\\", "sub\\g.txt\\x\\y",
                                  "gone\\f.txt", "sub\\gone\\"}));
  EXPECT_EQ(Run("CLEAR"), kExitDone);
  EXPECT_EQ(platform_.diagnostics,
            (std::vector<std::string>{
                AsShownHere("gumbit: f.txt/: Not a directory"),
                AsShownHere("gumbit: f.txt/Sub/: Not a directory"),
                AsShownHere("gumbit: sub/g.txt/x/y/: Not a directory"),
                AsShownHere("gumbit: gone/f.txt/: No such file or directory"),
                AsShownHere("gumbit: sub/gone/: No such file or directory")}));
}

TEST_F(RunTest, TheCursorEndsOnTheStatisticsRowOrTheLastRow) {
  // Banner 2 rows, each area's progress line 2, statistics 2: the cursor is
  // placed on the statistics row, or on the last of the 25 rows when the
  // run's text went past it.
  struct Row {
    const char* label;
    int areas;
    bool made;  // the areas exist (empty), else none is there
    const char* cursor;
  };
  const Row rows[] = {
      {"one empty area", 1, true, "cursor 6 1"},
      {"eleven areas, none there", 11, false, "cursor 25 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Board board;
    std::vector<std::string> areas;
    std::string console = kBannerBytes, record;
    std::vector<std::string> diagnostics;
    for (int i = 0; i < row.areas; ++i) {
      const std::string area = "mail" + std::to_string(i);
      areas.push_back(area);
      if (row.made)
        board.Area(area);
      else
        diagnostics.push_back(
            AsShownHere("gumbit: " + area + "/: No such file or directory"));
      console += "\n\r  ...Searching Directory " + area + "\\ for GumBits...\n\r";
      record += MakeRecord(area + "\\", 0);
    }
    console += "\n\rSearched 0 Messages in " + std::to_string(row.areas) +
               " Directories in 0 Seconds\n\r";
    WriteFile(board.dir / "Gumbit.Ctl", MakeControl({"Bob"}, areas));
    EXPECT_EQ(board.Run(), kExitDone);
    EXPECT_EQ(board.platform.console, console);
    EXPECT_EQ(board.platform.screen,
              (std::vector<std::string>{"clear", row.cursor}));
    EXPECT_EQ(ReadFile(board.dir / "GumBit.Dat"), record + MakeRecord("", 0));
    EXPECT_EQ(board.platform.diagnostics, diagnostics);
  }
}

TEST_F(RunTest, ReportsLogsAndDeletes) {
  std::string general = Area("General");
  WriteFile(general + "/1.MSG", MakeMessage("Bob Dunce", "All", "Hi", "hello"));
  WriteFile(general + "/2.MSG", MakeMessage("Joe", "All", "Hi", "no one here"));
  WriteFile(general + "/3.MSG",
            MakeMessage("Joe", "All", "Hi", "say hi to robert dunce"));
  WriteFile(dir_ / "Gumbit.Ctl",
            MakeControl({"Bob Dunce", "Robert Dunce"}, {"General"}));
  platform_.clock = {2026, 3, 7, 23, 59, 59, 50};
  EXPECT_EQ(Run("log"), kExitDone);

  std::string console = Readable(platform_.console);
  // The directory order is the system's; check each report on its own.
  EXPECT_EQ(platform_.console.find("03-07-2026 24:00:00\n\r  Message From: "),
            kBannerBytes.size() +
                std::string("\n\r  ...Searching Directory General\\ for "
                            "GumBits...\n\r").size())
      << "the stamp stands before the first report only";
  EXPECT_EQ(console.find("<stamp>"), console.rfind("<stamp>"));
  EXPECT_NE(console.find("  Message From: BOB DUNCE Containing BOB DUNCE\n"
                         "    Deleted General\\1.MSG\n"),
            std::string::npos);
  EXPECT_NE(console.find("  Message From: JOE Containing ROBERT DUNCE\n"
                         "    Deleted General\\3.MSG\n"),
            std::string::npos);
  EXPECT_NE(console.find("\nSearched 3 Messages in 1 Directories in 0 Seconds\n"
                         "For An Average Search time of 0 Seconds/Message\n"
                         "\nKilled 2 Messages from GumBits\n"),
            std::string::npos);
  EXPECT_EQ(ListNames(general), (std::set<std::string>{"2.MSG"}));
  EXPECT_TRUE(platform_.diagnostics.empty()) << "a normal run says nothing";
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("General\\", 1) + MakeRecord("", 0));
  std::string log = ReadFile(dir_ / "GumBit.Log");
  EXPECT_EQ(log.rfind("03-07-2026 24:00:00\n\r  Message From: ", 0), 0u) << log;
  EXPECT_NE(log.find("\r\n\n\rKilled 2 Messages from GumBits\r\n"),
            std::string::npos);
  EXPECT_EQ(log.size() - log.find("\n\rKilled"),
            std::string("\n\rKilled 2 Messages from GumBits\r\n").size());
  // Banner 2, progress 2, two reports (the first with its stamp) 2,
  // statistics 3: the cursor goes to row 10.
  EXPECT_EQ(platform_.screen.back(), "cursor 10 1");
}

TEST_F(RunTest, StatisticsTimeTheRunFromItsClockReadings) {
  // The clock is read before the first area and after the last; the run
  // below passes midnight between the two.
  class TickingPlatform : public TestPlatform {
   public:
    ClockReading start, end;
    int readings = 0;
    ClockReading Now() override { return ++readings == 1 ? start : end; }
  };
  struct Row {
    ClockReading start, end;
    const char* lines;
  };
  const Row rows[] = {
      {{2026, 3, 7, 10, 0, 0, 0}, {2026, 3, 7, 10, 0, 2, 0},
       "Searched 3 Messages in 1 Directories in 2 Seconds\n"
       "For An Average Search time of .666 Seconds/Message\n"},
      {{2026, 3, 7, 23, 59, 59, 0}, {2026, 3, 8, 0, 0, 1, 50},
       "Searched 3 Messages in 1 Directories in 2.5 Seconds\n"
       "For An Average Search time of .833 Seconds/Message\n"},
  };
  std::string area = Area("a");
  for (int n = 1; n <= 3; ++n)
    WriteFile(area + "/" + std::to_string(n) + ".MSG",
              MakeMessage("Joe", "All", "Hi", "no one here"));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob Dunce"}, {"a"}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    TickingPlatform platform;
    platform.start = row.start;
    platform.end = row.end;
    EXPECT_EQ(RunIn(dir_.path(), "CLEAR", platform), kExitDone);
    EXPECT_EQ(platform.readings, 2);
    EXPECT_NE(Readable(platform.console).find(row.lines), std::string::npos)
        << Readable(platform.console);
  }
}

TEST_F(RunTest, SecondRunHonoursStoredNumbers) {
  std::string area = Area("a");
  for (int n : {9, 10, 11, 12})
    WriteFile(area + "/" + std::to_string(n) + ".MSG",
              MakeMessage("Bob", "All", "x", "body"));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  WriteFile(dir_ / "GumBit.Dat", MakeRecord("A\\", 10));  // found case-blind
  EXPECT_EQ(Run("NOKILL"), kExitDone);
  std::string console = Readable(platform_.console);
  EXPECT_NE(console.find("Searched 2 Messages in 1 Directories"),
            std::string::npos);
  EXPECT_NE(console.find("Killed 2 Messages"), std::string::npos);
  EXPECT_EQ(ListNames(area).size(), 4u) << "NOKILL deletes nothing";
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("a\\", 10) + MakeRecord("", 0));
}

TEST_F(RunTest, OptionsActOnTheStateFile) {
  struct Row {
    const char* tail;
    int16_t stored;        // record before the run
    int searched;          // messages counted
    bool opened;           // messages opened at all
    int16_t recorded;      // record after the run
  };
  const Row rows[] = {
      {"", 5, 2, true, 5},           // 6 and 7 are new; both reported
      {"CLEAR", 5, 7, true, 0},      // every message above 0 is new
      {"RESET", 5, 2, false, 7},     // counted, never opened
      {"CLEAR RESET", 5, 7, false, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    TempDir dir;
    MakeDir(dir / "a");
    for (int n = 1; n <= 7; ++n)
      WriteFile(dir / "a/" + std::to_string(n) + ".MSG",
                MakeMessage("Bob", "", "", ""));
    WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
    WriteFile(dir / "GumBit.Dat", MakeRecord("a\\", row.stored));
    TestPlatform platform;
    int opens = 0;
    platform.beforeOpenMessage = [&opens](const std::string&) {
      ++opens;
      return 0;
    };
    EXPECT_EQ(RunIn(dir.path(), row.tail, platform), kExitDone);
    EXPECT_NE(platform.console.find("Searched " + std::to_string(row.searched) +
                                    " Messages"),
              std::string::npos)
        << platform.console;
    EXPECT_EQ(opens > 0, row.opened);
    EXPECT_EQ(ReadFile(dir / "GumBit.Dat"),
              MakeRecord("a\\", row.recorded) + MakeRecord("", 0));
  }
}

TEST_F(RunTest, RecordsCountOnlyTheirOwnAreasReports) {
  std::string one = Area("one"), two = Area("two");
  for (int n = 1; n <= 120; n += 119)
    WriteFile(one + "/" + std::to_string(n) + ".MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(one + "/50.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(two + "/50.MSG", MakeMessage("Joe", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"one", "two", "gone"}));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("one\\", 117) + MakeRecord("two\\", 50) +
                MakeRecord("gone\\", 0) + MakeRecord("", 0));
}

TEST_F(RunTest, AreaPathsOfSixtyAndSixtyOneCharacters) {
  // A 60-character entry is stored whole and found again; at 61 the stored
  // name is cut and never found, so every message counts as new each run.
  std::string sixty(59, 'p'), sixtyOne(60, 'q');
  for (const std::string& name : {sixty, sixtyOne}) {
    MakeDir(dir_ / name);
    WriteFile(dir_ / (name + "/5.MSG"), MakeMessage("Joe", "", "", ""));
  }
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {sixty, sixtyOne}));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord(sixty + "\\", 5) + MakeRecord(sixtyOne + "\\", 5) +
                MakeRecord("", 0));
  TestPlatform again;
  EXPECT_EQ(RunIn(dir_.path(), "", again), kExitDone);
  EXPECT_NE(again.console.find("Searched 1 Messages in 2 Directories"),
            std::string::npos)
      << Readable(again.console);
}

TEST_F(RunTest, StateFileIsNeverShortened) {
  Area("a");
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  std::string old = MakeRecord("x\\", 1) + MakeRecord("y\\", 2) +
                    MakeRecord("z\\", 3) + "tail";
  WriteFile(dir_ / "GumBit.Dat", old);
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("a\\", 0) + MakeRecord("", 0) + old.substr(124));
}

TEST_F(RunTest, AReadOnlyStateFileStopsARunThatWouldWriteARecord) {
  // The stop comes before the first area, also for an area entry that is
  // empty; a control file without a marker line writes no record and ends
  // normally. The file is left as it was.
  const std::string old = MakeRecord("a\\", 3) + "tail";
  const std::string stop =
      "\r\nPath/File access error in module GUMBIT   at address 1A2B:02C4\r\n";
  struct Row {
    const char* label;
    std::string control;
    int exit;
  } rows[] = {
      {"an area", MakeControl({"Bob"}, {"a"}), kExitStopped},
      {"only an empty entry", "Gumbits\r\nBob\r\nAreas\r\n", kExitStopped},
      {"no marker line", "Gumbits\r\nBob\r\n", kExitDone},
  };
  WriteFile(Area("a") + "/5.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir_ / "GumBit.Dat", old);
  MakeReadOnly(dir_ / "GumBit.Dat");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TestPlatform again;
    WriteFile(dir_ / "Gumbit.Ctl", row.control);
    EXPECT_EQ(RunIn(dir_.path(), "", again), row.exit);
    EXPECT_EQ(again.console.find("Searching"), std::string::npos);
    EXPECT_EQ(again.console.size() >= stop.size() &&
                  again.console.compare(again.console.size() - stop.size(),
                                        stop.size(), stop) == 0,
              row.exit == kExitStopped)
        << Readable(again.console);
    EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"), old);
    EXPECT_TRUE(Exists(dir_ / "a/5.MSG"));
  }
}

TEST_F(RunTest, AnAreaWhoseMessagesAllLieBelowItsRecordIsNamed) {
  // A packer renumbered areas a and c since the records were written: each
  // gets one line after its progress line, in walk order (the areas are
  // listed and read ahead), and the run does what it did before. An area
  // that only looks as it should (b), and an empty one (d), get none; nor
  // does any area where nothing is remembered (CLEAR).
  const std::string records = MakeRecord("a\\", 118) + MakeRecord("b\\", 2) +
                              MakeRecord("c\\", 50) + MakeRecord("d\\", 40);
  auto line = [](const char* area, int highest, int remembered) {
    return AsShownHere("gumbit: " + std::string(area) +
                       "/: looks renumbered: its highest message is " +
                       std::to_string(highest) + ", below the " +
                       std::to_string(remembered) +
                       " remembered in GumBit.Dat, so its messages up to " +
                       std::to_string(remembered) +
                       " are not checked; a CLEAR run checks them");
  };
  struct Row {
    const char* tail;
    std::vector<std::string> diagnostics;
  } rows[] = {
      {"", {line("a", 3, 118), line("c", 7, 50)}},
      {"NOKILL", {line("a", 3, 118), line("c", 7, 50)}},
      {"RESET", {line("a", 3, 118), line("c", 7, 50)}},
      {"CLEAR", {}},
      {"CLEAR RESET", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    Board board;
    for (int n = 1; n <= 3; ++n)
      WriteFile(board.Area("a") + "/" + std::to_string(n) + ".MSG",
                MakeMessage("Bob", "", "", ""));
    for (int n = 1; n <= 5; ++n)
      WriteFile(board.Area("b") + "/" + std::to_string(n) + ".MSG",
                MakeMessage(n == 3 ? "Bob" : "Joe", "", "", ""));
    WriteFile(board.Area("c") + "/7.MSG", MakeMessage("Bob", "", "", ""));
    board.Area("d");
    WriteFile(board.dir / "Gumbit.Ctl",
              MakeControl({"Bob"}, {"a", "b", "c", "d"}));
    WriteFile(board.dir / "GumBit.Dat", records);
    EXPECT_EQ(board.Run(row.tail), kExitDone);
    const TestPlatform& platform = board.platform;
    EXPECT_EQ(platform.diagnostics, row.diagnostics);
    const std::string tail = row.tail;
    if (tail.empty()) {
      // Nothing else changes: only b's message 3 lay above its record.
      EXPECT_EQ(ListNames(board.dir / "a").size(), 3u);
      EXPECT_FALSE(Exists(board.dir / "b/3.MSG"));
      EXPECT_TRUE(Exists(board.dir / "c/7.MSG"));
      EXPECT_NE(Readable(platform.console)
                    .find("Searched 3 Messages in 4 Directories"),
                std::string::npos);
      EXPECT_EQ(ReadFile(board.dir / "GumBit.Dat"),
                MakeRecord("a\\", 3) + MakeRecord("b\\", 4) +
                    MakeRecord("c\\", 7) + MakeRecord("d\\", 0) +
                    MakeRecord("", 0));
      // The records now fit the areas: the next run says nothing.
      TestPlatform again;
      EXPECT_EQ(RunIn(board.dir.path(), "", again), kExitDone);
      EXPECT_TRUE(again.diagnostics.empty());
    }
    if (row.diagnostics.empty()) continue;
    ASSERT_EQ(platform.diagnosticsAt.size(), 2u);
    const std::string& console = platform.console;
    EXPECT_LT(console.find("Directory a\\"), platform.diagnosticsAt[0]);
    EXPECT_GT(console.find("Directory b\\"), platform.diagnosticsAt[0]);
    EXPECT_LT(console.find("Directory c\\"), platform.diagnosticsAt[1]);
    EXPECT_GT(console.find("Directory d\\"), platform.diagnosticsAt[1]);
  }
}

TEST_F(RunTest, AreaLinesThatCanNeverFindTheirRecordAreNamedOncePerRun) {
  // A blank in the path, or more than the 60 bytes a record keeps: the area
  // is searched whole on every run, and each run names each such line once,
  // as the walk first comes to it.
  const std::string blank = "My Mail", ok = "ok", long61(60, 'q');
  for (const std::string& area : {blank, ok, long61})
    WriteFile(Area(area) + "/5.MSG", MakeMessage("Joe", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl",
            MakeControl({"Bob"}, {blank, ok, long61, blank, long61}));
  const std::vector<std::string> expected{
      AsShownHere("gumbit: My Mail/: the path holds a blank, but the names "
                  "in GumBit.Dat are read back without blanks and control "
                  "characters, so this area never finds its record and all "
                  "of its messages are searched on every run"),
      AsShownHere("gumbit: " + long61 +
                  "/: the path is 61 bytes long, but GumBit.Dat keeps only "
                  "the first 60 bytes of a path, so this area never finds "
                  "its record and all of its messages are searched on every "
                  "run")};
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    TestPlatform again;
    EXPECT_EQ(RunIn(dir_.path(), "", again), kExitDone);
    EXPECT_EQ(again.diagnostics, expected);
    ASSERT_EQ(again.diagnosticsAt.size(), 2u);
    EXPECT_LT(again.console.find("Directory My Mail\\"),
              again.diagnosticsAt[0]);
    EXPECT_GT(again.console.find("Directory ok\\"), again.diagnosticsAt[0]);
    EXPECT_LT(again.console.find("Directory " + long61 + "\\"),
              again.diagnosticsAt[1]);
    EXPECT_GT(again.console.rfind("Directory My Mail\\"),
              again.diagnosticsAt[1]);
    if (std::string(run) == "second") {
      EXPECT_NE(again.console.find("Searched 4 Messages in 5 Directories"),
                std::string::npos)
          << Readable(again.console);
    }
  }
}

TEST_F(RunTest, MissingStateFileActsAsClearAndIsCreated) {
  std::string area = Area("a");
  WriteFile(area + "/3.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_TRUE(Exists(dir_ / "GumBit.Dat"));
  EXPECT_FALSE(Exists(area + "/3.MSG"));
}

// Whether another open file description of `path` could take the lock now.
bool LockIsFree(const std::string& path) {
  int lock = support::HoldLock(path);
  support::ReleaseLock(lock);
  return lock >= 0;
}

TEST_F(RunTest, OneRunAtATime) {
  BobsMessage(board_);
  const std::string area = dir_ / "a";
  WriteFile(dir_ / "GumBit.Log", "old");

  // Another run holds the board: this one stops before it reads or writes
  // anything else.
  int other = support::HoldLock(dir_.path());
  ASSERT_GE(other, 0);
  EXPECT_EQ(Run("LOG"), kExitStopped);
  support::ReleaseLock(other);
  EXPECT_EQ(platform_.console,
            kBannerBytes +
                "\r\nPermission denied in module GUMBIT   at address 1A2B:0164\r\n");
  EXPECT_FALSE(Exists(dir_ / "GumBit.Dat"));
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Log"), "old");
  EXPECT_TRUE(Exists(area + "/3.MSG"));

  // A run holds the lock from the control file to its end, and no longer;
  // the control file saved anew by renaming another file over it while the
  // run works (as editors and sed -i do) changes nothing about that: a
  // second run, a process of its own, is refused.
  TestPlatform again;
  WriteFile(area + "/4.MSG", MakeMessage("Bob", "", "", ""));
  bool heldWhileScanning = false, moved = false;
  ChildResult second;
  again.beforeOpenMessage = [&](const std::string& name) {
    if (name != "3.MSG") return 0;
    WriteFile(dir_ / "Gumbit.new", MakeControl({"Bob"}, {"a"}));
    moved = TryMoveOver(dir_ / "Gumbit.new", dir_ / "Gumbit.Ctl");
    heldWhileScanning = !LockIsFree(dir_.path());
    second = RunBinary(dir_.path(), {"LOG"});
    return 0;
  };
  again.processors = 1;  // the walk opens the messages itself, in order
  EXPECT_EQ(RunIn(dir_.path(), "LOG", again), kExitDone);
  EXPECT_TRUE(heldWhileScanning);
#ifndef _WIN32
  EXPECT_TRUE(moved);
#else
  (void)moved;
#endif
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err,
            "gumbit: Gumbit.Ctl: another run is using Gumbit.Ctl here\n");
  EXPECT_TRUE(LockIsFree(dir_.path()));
  EXPECT_FALSE(Exists(area + "/3.MSG"));
  EXPECT_FALSE(Exists(area + "/4.MSG"));
  const std::string log = ReadFile(dir_ / "GumBit.Log");
  EXPECT_EQ(log.find("Killed"), log.rfind("Killed")) << "one run's entries";
}

TEST_F(RunTest, LockFailuresOtherThanAnotherHolder) {
  // The directory's lock refused as what the file system cannot do: the
  // control file is locked instead, with one line saying so. Another holder
  // of either lock, or any other failure, stops; neither lock to be had
  // lets the run go on without one.
  struct Row {
    int directory;     // what the directory's lock answers
    int file;          // what the control file's lock answers; 0: its own
    const char* stop;  // nullptr: the run goes on
    std::string line;  // the line on standard error after "gumbit: "
  } rows[] = {
      {ENOLCK, 0, nullptr, "Gumbit.Ctl: the directory cannot be locked here "
                           "(No locks available), so this file is locked "
                           "instead to keep a second run out"},
      {EOPNOTSUPP, 0, nullptr, "Gumbit.Ctl: the directory cannot be locked "
                               "here (Operation not supported), so this file "
                               "is locked instead to keep a second run out"},
      {EBADF, 0, nullptr, "Gumbit.Ctl: the directory cannot be locked here "
                          "(Bad file descriptor), so this file is locked "
                          "instead to keep a second run out"},
      {EINVAL, 0, nullptr, "Gumbit.Ctl: the directory cannot be locked here "
                           "(Invalid argument), so this file is locked "
                           "instead to keep a second run out"},
      {EWOULDBLOCK, 0, "Permission denied",
       "Gumbit.Ctl: another run is using Gumbit.Ctl here"},
      {EIO, 0, "Device I/O error", ".: Input/output error"},
      {ENOLCK, ENOLCK, nullptr, ""},
      {EBADF, EBADF, nullptr, ""},
      {EINVAL, EINVAL, nullptr, ""},
      {EOPNOTSUPP, EOPNOTSUPP, nullptr, ""},
      {ENOLCK, EWOULDBLOCK, "Permission denied",
       "Gumbit.Ctl: another run is using Gumbit.Ctl here"},
      {EBADF, EIO, "Device I/O error", "Gumbit.Ctl: Input/output error"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.directory) + " " +
                 std::to_string(row.file));
    Board board;
    BobsMessage(board);
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    platform.beforeLock = [&row] { return row.directory; };
    platform.beforeFileLock = [&row](int) { return row.file; };
#ifdef _WIN32
    // Windows has no lock of the control file: its folder lock alone.
    if (row.stop == nullptr) row.line.clear();
#endif
    std::vector<std::string> lines;
    if (!row.line.empty()) lines.push_back("gumbit: " + row.line);
    if (row.stop == nullptr) {
      EXPECT_EQ(board.Run(), kExitDone);
      EXPECT_FALSE(Exists(dir / "a/3.MSG"));
    } else {
      EXPECT_EQ(board.Run(), kExitStopped);
      EXPECT_EQ(platform.console, kBannerBytes + "\r\n" + row.stop +
                                      " in module GUMBIT   at address 1A2B:0164\r\n");
      EXPECT_TRUE(Exists(dir / "a/3.MSG"));
      EXPECT_FALSE(Exists(dir / "GumBit.Dat"));
    }
    EXPECT_EQ(platform.diagnostics, lines);
  }
}

TEST_F(RunTest, CurrentDirectoryThatCannotBeListedStops) {
  // The current directory is listed to find each of the program's own
  // files; from the listing named on, every one fails.
  struct Row {
    int failFrom;
    int error;
    const char* stop;
  } rows[] = {
      {1, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:00F4"},
      {1, EIO, "Device I/O error in module GUMBIT   at address 1A2B:00F4"},
      {2, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:01C8"},
      {3, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:0AF0"},
      {4, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:01E6"},
      {5, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:0203"},
      {6, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:0298"},
      {7, EACCES, "Path/File access error in module GUMBIT   at address 1A2B:0B06"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stop);
    Board board;
    BobsMessage(board);
    const TempDir& dir = board.dir;
    TestPlatform& platform = board.platform;
    const std::string state = MakeRecord("a\\", 2);
    WriteFile(dir / "GumBit.Dat", state);
    int listings = 0;
    platform.beforeListDirectory = [&](int listed) {
      if (listed != kCurrentDirectory) return 0;
      return ++listings >= row.failFrom ? row.error : 0;
    };
    EXPECT_EQ(board.Run("LOG"), kExitStopped);
    const std::string& console = platform.console;
    EXPECT_EQ(console.substr(console.rfind("\r\n", console.size() - 3)),
              "\r\n" + std::string(row.stop) + "\r\n");
    EXPECT_EQ(console.find("Couldn't find"), std::string::npos);
    EXPECT_TRUE(Exists(dir / "a/3.MSG")) << "never taken for a CLEAR run";
    EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), state);
  }
}

TEST_F(RunTest, StopOnOverflowingFileName) {
  std::string area = Area("a");
  WriteFile(area + "/40000.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  EXPECT_EQ(Run(), kExitStopped);
  std::string tail = "\r\nOverflow in module GUMBIT   at address 1A2B:0786\r\n";
  ASSERT_GE(platform_.console.size(), tail.size());
  EXPECT_EQ(platform_.console.substr(platform_.console.size() - tail.size()),
            tail);
  EXPECT_EQ(platform_.screen, (std::vector<std::string>{"clear"}))
      << "no cursor placement after a stop";
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"), "") << "no record for the area";
  EXPECT_EQ(platform_.keyWaits, 0);
  EXPECT_EQ(platform_.diagnostics,
            (std::vector<std::string>{
                AsShownHere("gumbit: a/40000.MSG: message number outside "
                            "-32768 to 32767")}));
  EXPECT_EQ(platform_.diagnosticsAt,
            (std::vector<size_t>{platform_.console.size() - tail.size()}))
      << "the line comes before the stop message";

  // With LOG, but before any report: no log is made for the stop.
  TestPlatform again;
  EXPECT_EQ(RunIn(dir_.path(), "LOG", again), kExitStopped);
  EXPECT_FALSE(Exists(dir_ / "GumBit.Log"));
}

TEST_F(RunTest, StopAfterTheLogWasOpenedIsItsLastEntry) {
  WriteFile(Area("a") + "/1.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(Area("b") + "/40000.MSG", "");
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a", "b"}));
  WriteFile(dir_ / "GumBit.Log", "older\r\n\x1a");
  platform_.clock = {2026, 12, 22, 10, 11, 12, 0};
  EXPECT_EQ(Run("CLEAR NOKILL LOG"), kExitStopped);
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Log"),
            "older\r\n12-22-2026 10:11:12\n\r"
            "  Message From: BOB Containing BOB\n\r    Deleted a\\1.MSG\r\n"
            "Overflow in module GUMBIT   at address 1A2B:0786\r\n");
}

TEST_F(RunTest, StopWaitsForAKeyOnlyAtTheConsole) {
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  MakeDir(dir_ / "a");
  WriteFile(dir_ / "a/1e5.MSG", "");
  platform_.interactive = true;
  EXPECT_EQ(Run(), kExitStopped);
  EXPECT_EQ(platform_.keyWaits, 1);
  std::string tail = "1A2B:0786\r\n\r\nHit any key to return to system\r\n";
  EXPECT_EQ(platform_.console.substr(platform_.console.size() - tail.size()),
            tail);
}

TEST_F(RunTest, ReportsComeInMessageNumberOrder) {
  // Three hundred messages made in shuffled order, with names whose numbers
  // tie: each area is walked by ascending number, ties by the names' bytes.
  std::string area = Area("a");
  std::vector<std::string> names;
  for (int n = 1; n <= 300; ++n) names.push_back(std::to_string(n) + ".MSG");
  for (const char* odd : {"0012.MSG", "12AB.msg", "1.2E1.MSG", "README.MSG",
                          "-5.MSG", "2.5.MSG"})
    names.push_back(odd);
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const std::string& name : shuffled)
    WriteFile(area + "/" + name, MakeMessage("Bob", "", "", name));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  WriteFile(dir_ / "GumBit.Dat", MakeRecord("a\\", -10));
  EXPECT_EQ(Run("NOKILL"), kExitDone);

  std::vector<std::string> reported;
  const std::string marker = "    Deleted a\\";
  for (size_t at = platform_.console.find(marker); at != std::string::npos;
       at = platform_.console.find(marker, at + 1)) {
    size_t end = platform_.console.find('\n', at);
    reported.push_back(platform_.console.substr(at + marker.size(),
                                                end - at - marker.size()));
  }
  ASSERT_EQ(reported.size(), names.size());
  const std::vector<std::string> head(reported.begin(), reported.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"-5.MSG", "README.MSG", "1.MSG",
                                            "2.5.MSG", "2.MSG"}))
      << "2.5 rounds to 2 (halves to even) and ties with 2 by its bytes";
  const std::vector<std::string> twelve(reported.begin() + 14,
                                        reported.begin() + 18);
  EXPECT_EQ(twelve, (std::vector<std::string>{"0012.MSG", "1.2E1.MSG",
                                              "12.MSG", "12AB.msg"}));
  EXPECT_EQ(reported.back(), "300.MSG");
  for (size_t i = 18; i < reported.size(); ++i)
    EXPECT_EQ(reported[i], std::to_string(i - 5) + ".MSG");
}

TEST_F(RunTest, AnOutOfRangeNameStopsWhenTheWalkReachesIt) {
  // 40000.MSG sorts after every message in range, so those are all checked
  // (and deleted) first; -40000.MSG would stop before any of them.
  std::string area = Area("a");
  for (const char* name : {"40000.MSG", "3.MSG", "1.MSG", "2.MSG"})
    WriteFile(area + "/" + name, MakeMessage("Bob", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  EXPECT_EQ(Run("CLEAR"), kExitStopped);
  EXPECT_EQ(ListNames(area), (std::set<std::string>{"40000.MSG"}));

  TestPlatform again;
  WriteFile(area + "/-40000.MSG", "");
  WriteFile(area + "/5.MSG", MakeMessage("Bob", "", "", ""));
  EXPECT_EQ(RunIn(dir_.path(), "CLEAR", again), kExitStopped);
  EXPECT_EQ(ListNames(area),
            (std::set<std::string>{"-40000.MSG", "40000.MSG", "5.MSG"}));
  EXPECT_EQ(again.diagnostics,
            (std::vector<std::string>{
                AsShownHere("gumbit: a/-40000.MSG: message number outside "
                            "-32768 to 32767")}));
}

TEST_F(RunTest, MessageNumbersFromFileNames) {
  // Stored number 0: only numbers above it are new; README.MSG is 0.
  std::string area = Area("a");
  for (const char* name : {"0012.MSG", "12AB.msg", "README.MSG", "-5.MSG",
                           "1E3.MSG", "7.Msg", "32767.MSG"})
    WriteFile(area + "/" + name, MakeMessage("Joe", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  EXPECT_EQ(Run("CLEAR"), kExitDone);
  EXPECT_NE(platform_.console.find("Searched 5 Messages"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("a\\", 32767) + MakeRecord("", 0));
}

// The clock moves by a quarter second during the run: 0.25 s over 125
// messages is exactly 2 thousandths, and the 64-bit-significand arithmetic
// of the average lands just below it, on every machine (a double on armhf
// or the 113-bit long double of arm64 would give 2).
TEST_F(RunTest, AverageRoundsAsWithA64BitSignificand) {
  class MovingClock : public TestPlatform {
   public:
    ClockReading Now() override {
      ClockReading now = clock;
      if (calls_++ > 0) now.hundredths = 25;
      return now;
    }

   private:
    int calls_ = 0;
  } platform;
  std::string area = Area("a");
  for (int n = 1; n <= 125; ++n)
    WriteFile(area + "/" + std::to_string(n) + ".MSG", "x");
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  EXPECT_EQ(RunIn(dir_.path(), "RESET", platform), kExitDone);
  EXPECT_NE(platform.console.find(
                "\n\rSearched 125 Messages in 1 Directories in .25 Seconds\n\r"
                "For An Average Search time of .001 Seconds/Message\n\r"),
            std::string::npos)
      << Readable(platform.console);
}

}  // namespace
}  // namespace gumbit::testing
