// The built program run as a child process in real directories, the way a
// sysop runs it: exit codes, bytes on standard output and standard error,
// files left.
#include <gtest/gtest.h>

#include <set>

#include "test_util.h"

namespace gumbit::testing {
namespace {

// Each test lays out a fresh temporary directory with the Write and Make helpers, starts the
// program there through RunBinary, then compares the ChildResult and the files left behind. Exit
// code 0 stands for a finished run, help or version, 1 for a run stopped partway, and 2 for a
// refused argument or no control file. Screen text is expected on standard output and "gumbit:"
// lines on standard error. Where one test starts the program several times, the directory carries
// over between runs, so their order matters.
TEST(BinaryTest, HelpPathEndsWithTwoAndTouchesNothing) {
  TempDir dir;
  ChildResult r = RunBinary(dir.path(), {"CLEAR", "LOG"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out.rfind("\n\rQuillamy's GumBit III, Grand Son of GumBit.\n\r"
                        "\a\a\n\rCouldn't find GUMBIT.CTL file",
                        0),
            0u);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escapes in a file";
  EXPECT_TRUE(ListNames(dir.path()).empty());
  EXPECT_EQ(r.err, "gumbit: " + support::RealPath(dir.path()) +
                       ": no control file Gumbit.Ctl here\n");
}

TEST(BinaryTest, AControlFileSavedWithTxtAddedIsNamedWithItsRename) {
  TempDir dir;
  WriteFile(dir / "Gumbit.Ctl.txt", MakeControl({"Bob"}, {"a"}));
#ifdef _WIN32
  // Only the command word differs by platform; the rest of the expected line is shared.
  const std::string rename = "ren";
#else
  const std::string rename = "mv";
#endif
  ChildResult r = RunBinary(dir.path(), {});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("Couldn't find GUMBIT.CTL file"), std::string::npos);
  EXPECT_EQ(r.err, "gumbit: " + support::RealPath(dir.path()) +
                       ": no control file Gumbit.Ctl here, but there is "
                       "Gumbit.Ctl.txt (saved with .txt added to its name); "
                       "rename it: " + rename + " Gumbit.Ctl.txt Gumbit.Ctl\n");
  // The rename is only suggested: the file keeps its wrong name and no GumBit.Dat appears beside
  // it.
  EXPECT_EQ(ListNames(dir.path()), std::set<std::string>{"Gumbit.Ctl.txt"});
}

TEST(BinaryTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  TempDir dir;
  for (const char* flag : {"--help", "-h", "/?", "help", "--Help", "-?", "/h"}) {
    ChildResult r = RunBinary(dir.path(), {flag});
    // The directory has no control file, which ends an ordinary run with 2, so a 0 here shows that
    // these flags are answered without one.
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.out.rfind("usage: gumbit", 0), 0u) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  for (const char* flag : {"--version", "-V"}) {
    ChildResult version = RunBinary(dir.path(), {flag});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("gumbit ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
  }
  EXPECT_TRUE(ListNames(dir.path()).empty());
  // Among other words "help" is a word like any other, and holds none of
  // the five: refused, with no help screen.
  ChildResult run = RunBinary(dir.path(), {"help", "LOG"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("gumbit: help: not an option;", 0), 0u) << run.err;
}

TEST(BinaryTest, MistypedOptionsAreRefusedBeforeAnythingIsTouched) {
  TempDir dir;
  MakeDir(dir / "a");
  // The message is from the listed name, so a run that wrongly went ahead would delete it and
  // write GumBit.Dat. Its survival is what shows that the refusal came first.
  WriteFile(dir / "a/1.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--dry-run"},
                                             {"-n"},
                                             {"--no-kill"},
                                             {"--help", "log"},
                                             {"nokil"},
                                             {"nokll"},
                                             {"dryrun"},
                                             {"C:\\FIDO"},
                                             {"CLEAR", "-x"},
                                             {"CLEAR", "nokil"},
                                             // A typo joined to a word.
                                             {"nokil,log"},
                                             {"no-kill-log"},
                                             {"dryrun+log"},
                                             {"nokil_clear"},
                                             {"test-catalog"},
                                             {"HEADERS"},
                                             {"LOG2"}}) {
    SCOPED_TRACE(args[0]);
    ChildResult r = RunBinary(dir.path(), args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "") << "no banner, no screen text";
    // The line names the first argument that is refused. In the rows starting with CLEAR that is
    // the second one, as in {"CLEAR", "-x"}, which gives "-x"; in the other rows it is the first,
    // so {"--help", "log"} gives "--help".
    const std::string& refused = args[0] == "CLEAR" ? args[1] : args[0];
    EXPECT_EQ(r.err, "gumbit: " + refused +
                         ": not an option; the words are CLEAR, NOKILL, "
                         "HEADER, LOG and RESET (nothing was done; see "
                         "gumbit --help)\n");
    EXPECT_TRUE(Exists(dir / "a/1.MSG"));
    // The listing holds top-level names only, which is why a/1.MSG is checked separately above.
    EXPECT_EQ(ListNames(dir.path()),
              (std::set<std::string>{"Gumbit.Ctl", "a"}))
        << "no GumBit.Dat";
  }
  // "--nokill" holds NOKILL: a real run that deletes nothing; so do words
  // read from a file with DOS line ends, and an empty argument.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"--nokill"}, {"LOG\r\nNOKILL\r\n"}, {"LOG\r", "NOKILL\r"},
           {"", "nokill"}, {"nokill,log"}, {"NOKILLOG"}}) {
    // The whole list is printed rather than args[0], because one row starts with an empty argument
    // and others hold line ends that need escaping.
    SCOPED_TRACE(::testing::PrintToString(args));
    ChildResult r = RunBinary(dir.path(), args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists(dir / "a/1.MSG"));
    // Under NOKILL the statistics still count the match as killed, though the file has just been
    // shown to exist.
    EXPECT_NE(Readable(r.out).find("Killed 1 Messages"), std::string::npos);
    // Each round must find 1.MSG again. A record left by the round before would mark it as already
    // checked, and the next count would not be 1.
    support::RemoveFile(dir / "GumBit.Dat");
  }
  EXPECT_TRUE(Exists(dir / "GumBit.Log")) << "LOG was read past the CR";
}

TEST(BinaryTest, WholeRunOnARealBoard) {
  TempDir dir;
  MakeDir(dir / "Net");
  MakeDir(dir / "Echo");
  WriteFile(dir / "Net/1.msg", MakeMessage("Bob Dunce", "Sysop", "hi", "x"));
  WriteFile(dir / "Net/2.msg", MakeMessage("Alice", "Sysop", "hi", "x"));
  // The listed name appears here only in the third text and in lower case, yet the message must
  // still match.
  WriteFile(dir / "Echo/7.MSG", MakeMessage("Carl", "All", "re: bob dunce", ""));
  // Lines end in LF alone, as files written here do.
  WriteFile(dir / "GUMBIT.CTL", "Gumbits\nBob Dunce\nAreas\nNet/\nEcho\\\n");
  ChildResult first = RunBinary(dir.path(), {"log"});
  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(first.err, "") << "a normal run writes nothing on standard error";
  std::string console = Readable(first.out);
  // The two are Net/1.msg and Echo/7.MSG.
  EXPECT_NE(console.find("\nKilled 2 Messages from GumBits\n"), std::string::npos)
      << console;
  EXPECT_EQ(ListNames(dir / "Net"), (std::set<std::string>{"2.msg"}));
  EXPECT_TRUE(ListNames(dir / "Echo").empty());
  // A stored number is the area's highest message number less the messages deleted there: Net has
  // 2 - 1 = 1 and Echo 7 - 1 = 6. Area names keep the separator typed in the control file, and a
  // record with an empty name and 0 closes the file.
  EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), MakeRecord("Net/", 1) +
                                               MakeRecord("Echo\\", 6) +
                                               MakeRecord("", 0));
  EXPECT_TRUE(Exists(dir / "GumBit.Log"));

  // The next run checks only messages above the stored numbers: 2.msg
  // again (the record took Net's removal off) and the new 3.msg.
  WriteFile(dir / "Net/3.msg", MakeMessage("Dan", "", "", ""));
  ChildResult second = RunBinary(dir.path(), {});
  EXPECT_EQ(second.exitCode, 0);
  // Echo is empty by now but still counts as a searched directory.
  EXPECT_NE(Readable(second.out).find("Searched 2 Messages in 2 Directories"),
            std::string::npos)
      << Readable(second.out);
}

TEST(BinaryTest, StopEndsWithOneAndKeepsWhatWasWritten) {
  TempDir dir;
  MakeDir(dir / "a");
  MakeDir(dir / "b");
  WriteFile(dir / "a/5.MSG", MakeMessage("Bob", "", "", ""));
  // The number is one above the largest accepted, 32767, so the run stops in area b after area a
  // has been dealt with.
  WriteFile(dir / "b/32768.MSG", "");
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a", "b"}));
  ChildResult r = RunBinary(dir.path(), {"CLEAR"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string tail = "\r\nOverflow in module GUMBIT   at address 1A2B:0786\r\n";
  // This has to be an ASSERT: with shorter output the subtraction below would wrap round and
  // substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.err, AsShownHere("gumbit: b/32768.MSG: message number outside "
                               "-32768 to 32767\n"));
  EXPECT_FALSE(Exists(dir / "a/5.MSG"));
  // Area a was finished before the stop, so its record is there with 5 - 1 = 4. There is none for
  // b, and no closing empty record as after a complete run.
  EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), MakeRecord("a\\", 4));
}

}  // namespace
}  // namespace gumbit::testing
