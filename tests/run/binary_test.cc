// The built program run as a child process in real directories, the way a
// sysop runs it: exit codes, bytes on standard output, files left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

#include "test_util.h"

namespace gumbit::testing {
namespace {

// The binary started the way a service manager may start it: the standard
// descriptors in `closed` (bit 0 for 0, bit 1 for 1, bit 2 for 2) closed,
// and a controlling terminal (a fresh pseudo-terminal, also on standard
// input) or none. An open standard output is captured; standard error goes
// to /dev/null.
ChildResult RunWithClosedDescriptors(const std::string& dir,
                                     const std::vector<std::string>& args,
                                     unsigned closed, bool terminal) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  int master = -1;
  std::string slave;
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ptsname(master);
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = terminal ? open(slave.c_str(), O_RDWR)  // the controlling terminal
                      : open("/dev/null", O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (int fd : {in, null, out[0], out[1], master})
      if (fd > STDERR_FILENO) close(fd);
    for (int fd = 0; fd <= 2; ++fd)
      if (closed & (1u << fd)) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string binary = GUMBIT_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  ChildResult result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (master >= 0) close(master);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(BinaryTest, ClosedStandardDescriptorsNeverReceiveFiles) {
  // A board whose run reads and rewrites the state file and writes the log.
  auto makeBoard = [](const TempDir& dir) {
    MakeDir(dir / "a");
    MakeDir(dir / "b");
    WriteFile(dir / "a/1.MSG", MakeMessage("Bob Dunce", "", "", ""));
    WriteFile(dir / "a/2.MSG", MakeMessage("Alice", "", "", ""));
    WriteFile(dir / "b/9.MSG", MakeMessage("Carl", "", "bob dunce", ""));
    WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob Dunce"}, {"a", "b"}));
    WriteFile(dir / "GumBit.Dat", MakeRecord("a\\", 0) + MakeRecord("b\\", 3));
    WriteFile(dir / "GumBit.Log", "older entries\r\n");
  };
  // The log without the date and time of the run.
  auto logOf = [](const TempDir& dir) {
    std::string log = ReadFile(dir / "GumBit.Log");
    const size_t stamp = std::string("older entries\r\n").size();
    return log.size() > stamp + 19 ? log.erase(stamp, 19) : log;
  };
  TempDir normal;
  makeBoard(normal);
  const ChildResult reference = RunBinary(normal.path(), {"LOG"});
  ASSERT_EQ(reference.exitCode, 0) << Readable(reference.out);
  ASSERT_NE(reference.out.find("Killed 2 Messages"), std::string::npos);
  const std::string dat = ReadFile(normal / "GumBit.Dat");
  const std::string log = logOf(normal);

  for (bool terminal : {false, true}) {
    for (unsigned closed = 0; closed < 8; ++closed) {
      SCOPED_TRACE("closed mask " + std::to_string(closed) +
                   (terminal ? ", with a terminal" : ", without a terminal"));
      TempDir dir;
      makeBoard(dir);
      ChildResult r = RunWithClosedDescriptors(dir.path(), {"LOG"}, closed,
                                               terminal);
      EXPECT_EQ(r.exitCode, 0) << Readable(r.out);
      EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), dat);
      EXPECT_EQ(logOf(dir), log);
      EXPECT_EQ(ListNames(dir.path()),
                (std::set<std::string>{"Gumbit.Ctl", "GumBit.Dat",
                                       "GumBit.Log", "a", "b"}));
      if (!(closed & 2u)) {
        // The same screen, up to the timings.
        const std::string upTo = "Directories in";
        const std::string screen = Readable(r.out);
        EXPECT_EQ(screen.substr(0, screen.find(upTo)),
                  Readable(reference.out).substr(0, screen.find(upTo)));
        EXPECT_NE(screen.find("\nKilled 2 Messages from GumBits\n"),
                  std::string::npos);
      }
    }
  }
}

TEST(BinaryTest, CurrentDirectoryThatCannotBeListedIsNoMissingControlFile) {
  // An operator who may open the files of the board directory but not list
  // it (mode 0311). Root lists any directory, so as root the board belongs
  // to root and the run is made as "nobody".
  TempDir top;
  chmod(top.path().c_str(), 0711);
  const std::string board = top / "board";
  MakeDir(board);
  MakeDir(board + "/a");
  WriteFile(board + "/a/3.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(board + "/Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  chmod((board + "/a").c_str(), 0777);
  ASSERT_EQ(chmod(board.c_str(), 0311), 0);
  const bool asNobody = geteuid() == 0;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    setsid();
    if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    if (chdir(board.c_str()) != 0) _exit(127);
    execl(GUMBIT_BINARY, GUMBIT_BINARY, "CLEAR", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string screen;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    screen.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(board.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << Readable(screen);
  EXPECT_NE(screen.find("\r\nPath/File access error in module GUMBIT   at "
                        "address 1A2B:00F4\r\n"),
            std::string::npos)
      << Readable(screen);
  EXPECT_EQ(screen.find("Couldn't find"), std::string::npos);
  EXPECT_TRUE(Exists(board + "/a/3.MSG"));
  EXPECT_FALSE(Exists(board + "/GumBit.Dat"));
}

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
  EXPECT_EQ(r.err.rfind("gumbit: /", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": no control file Gumbit.Ctl here\n"),
            std::string::npos)
      << r.err;
}

TEST(BinaryTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  TempDir dir;
  for (const char* flag : {"--help", "-h", "/?", "help", "--Help", "-?", "/h"}) {
    ChildResult r = RunBinary(dir.path(), {flag});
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
  // Among other words "help" is a word like any other: a run (here the
  // help path, as there is no control file).
  ChildResult run = RunBinary(dir.path(), {"help", "LOG"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.out.find("Couldn't find GUMBIT.CTL"), std::string::npos);
}

TEST(BinaryTest, MistypedOptionsAreRefusedBeforeAnythingIsTouched) {
  TempDir dir;
  MakeDir(dir / "a");
  WriteFile(dir / "a/1.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--dry-run"},
                                             {"-n"},
                                             {"--no-kill"},
                                             {"--help", "log"},
                                             {"CLEAR", "-x"}}) {
    SCOPED_TRACE(args[0]);
    ChildResult r = RunBinary(dir.path(), args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "") << "no banner, no screen text";
    const std::string& refused = args[0] == "CLEAR" ? args[1] : args[0];
    EXPECT_EQ(r.err, "gumbit: " + refused +
                         ": not an option; the words are CLEAR, NOKILL, "
                         "HEADER, LOG and RESET (nothing was done; see "
                         "gumbit --help)\n");
    EXPECT_TRUE(Exists(dir / "a/1.MSG"));
    EXPECT_EQ(ListNames(dir.path()),
              (std::set<std::string>{"Gumbit.Ctl", "a"}))
        << "no GumBit.Dat";
  }
  // "--nokill" holds NOKILL: a real run that deletes nothing.
  ChildResult r = RunBinary(dir.path(), {"--nokill"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Exists(dir / "a/1.MSG"));
  EXPECT_NE(Readable(r.out).find("Killed 1 Messages"), std::string::npos);
}

TEST(BinaryTest, WholeRunOnARealBoard) {
  TempDir dir;
  MakeDir(dir / "Net");
  MakeDir(dir / "Echo");
  WriteFile(dir / "Net/1.msg", MakeMessage("Bob Dunce", "Sysop", "hi", "x"));
  WriteFile(dir / "Net/2.msg", MakeMessage("Alice", "Sysop", "hi", "x"));
  WriteFile(dir / "Echo/7.MSG", MakeMessage("Carl", "All", "re: bob dunce", ""));
  // Lines end in LF alone, as files written here do.
  WriteFile(dir / "GUMBIT.CTL", "Gumbits\nBob Dunce\nAreas\nNet/\nEcho\\\n");
  ChildResult first = RunBinary(dir.path(), {"log"});
  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(first.err, "") << "a normal run writes nothing on standard error";
  std::string console = Readable(first.out);
  EXPECT_NE(console.find("\nKilled 2 Messages from GumBits\n"), std::string::npos)
      << console;
  EXPECT_EQ(ListNames(dir / "Net"), (std::set<std::string>{"2.msg"}));
  EXPECT_TRUE(ListNames(dir / "Echo").empty());
  EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), MakeRecord("Net/", 1) +
                                               MakeRecord("Echo\\", 6) +
                                               MakeRecord("", 0));
  EXPECT_TRUE(Exists(dir / "GumBit.Log"));

  // The next run checks only messages above the stored numbers: 2.msg
  // again (the record took Net's removal off) and the new 3.msg.
  WriteFile(dir / "Net/3.msg", MakeMessage("Dan", "", "", ""));
  ChildResult second = RunBinary(dir.path(), {});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(Readable(second.out).find("Searched 2 Messages in 2 Directories"),
            std::string::npos)
      << Readable(second.out);
}

TEST(BinaryTest, StopEndsWithOneAndKeepsWhatWasWritten) {
  TempDir dir;
  MakeDir(dir / "a");
  MakeDir(dir / "b");
  WriteFile(dir / "a/5.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir / "b/32768.MSG", "");
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a", "b"}));
  ChildResult r = RunBinary(dir.path(), {"CLEAR"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string tail = "\r\nOverflow in module GUMBIT   at address 1A2B:0786\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.err, "gumbit: b/32768.MSG: message number outside -32768 to "
                   "32767\n");
  EXPECT_FALSE(Exists(dir / "a/5.MSG"));
  EXPECT_EQ(ReadFile(dir / "GumBit.Dat"), MakeRecord("a\\", 4));
}

TEST(BinaryTest, LogOnAFullDiskStops) {
  // A board on a small file system, filled up but for the messages: the
  // first log entry cannot be written. Needs root to mount it.
  TempDir top;
  const std::string board = top / "board";
  MakeDir(board);
  if (geteuid() != 0 ||
      mount("tmpfs", board.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system to fill (needs root)";
  MakeDir(board + "/a");
  WriteFile(board + "/a/1.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(board + "/Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  {
    int fd = open((board + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
  }
  ChildResult r = RunBinary(board, {"CLEAR LOG"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\r\nDisk full in module GUMBIT   at address 1A2B:0B3A\r\n"),
            std::string::npos)
      << Readable(r.out);
  EXPECT_TRUE(Exists(board + "/a/1.MSG")) << "no deletion without its log line";
  umount(board.c_str());
}

TEST(BinaryTest, StateFileOrLogThatIsNoFileStopsBeforeAnyMessage) {
  struct Row {
    const char* what;
    const char* name;   // made in the board
    const char* kind;   // "fifo", "dir", or a link target
    const char* words;
    const char* site;   // nullptr: a normal run
  } rows[] = {
      {"state file a FIFO", "GumBit.Dat", "fifo", "", "01C8"},
      {"state file a link to a FIFO", "GumBit.Dat", "@fifo", "", "01C8"},
      {"state file a link to /dev/null", "GumBit.Dat", "/dev/null", "", "01C8"},
      {"state file a link to nothing", "GumBit.Dat", "nowhere", "", "01C8"},
      {"state file a directory, in another case", "gumbit.dat", "dir", "", "01C8"},
      {"state file a FIFO, CLEAR and RESET", "GumBit.Dat", "fifo", "CLEAR RESET", "01C8"},
      {"log a FIFO", "GumBit.Log", "fifo", "LOG", "0AF0"},
      {"log a link to /dev/full", "GumBit.Log", "/dev/full", "LOG", "0AF0"},
      {"log a directory", "GUMBIT.LOG", "dir", "LOG", "0AF0"},
      {"a log not used", "GumBit.Log", "fifo", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    MakeDir(dir / "a");
    WriteFile(dir / "a/1.MSG", MakeMessage("Bob", "", "", ""));
    WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
    const std::string path = dir / row.name;
    const std::string kind = row.kind;
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (kind == "dir") {
      MakeDir(path);
    } else if (kind == "@fifo") {
      ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
      ASSERT_EQ(symlink("pipe", path.c_str()), 0);
    } else {
      ASSERT_EQ(symlink(row.kind, path.c_str()), 0);
    }
    ChildResult r = RunBinary(dir.path(), {row.words});
    if (row.site == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << Readable(r.out);
      EXPECT_FALSE(Exists(dir / "a/1.MSG"));
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << Readable(r.out);
    const std::string stop = std::string("\r\nPath/File access error in module "
                                         "GUMBIT   at address 1A2B:") +
                             row.site + "\r\n";
    ASSERT_GE(r.out.size(), stop.size());
    EXPECT_EQ(r.out.substr(r.out.size() - stop.size()), stop) << Readable(r.out);
    EXPECT_EQ(r.out.find("Searching"), std::string::npos);
    EXPECT_TRUE(Exists(dir / "a/1.MSG"));
    EXPECT_EQ(ListNames(dir.path()).count("GumBit.Dat"),
              std::string(row.name) == "GumBit.Dat" ? 1u : 0u)
        << "no state file made";
  }
}

TEST(BinaryTest, OddEntriesNamedLikeMessagesAreLeftAlone) {
  TempDir dir;
  MakeDir(dir / "a");
  MakeDir(dir / "outside");
  WriteFile(dir / "outside/9.MSG", MakeMessage("Bob", "", "", ""));
  ASSERT_EQ(mkfifo((dir / "a/1.MSG").c_str(), 0644), 0);
  MakeDir(dir / "a/2.MSG");
  ASSERT_EQ(symlink("../outside/9.MSG", (dir / "a/3.MSG").c_str()), 0);
  WriteFile(dir / "a/4\\..\\..\\outside\\9.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  ChildResult r = RunBinary(dir.path(), {"CLEAR"});
  EXPECT_EQ(r.exitCode, 0) << Readable(r.out);
  EXPECT_EQ(ListNames(dir / "a"), (std::set<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  EXPECT_TRUE(Exists(dir / "outside/9.MSG"));
  EXPECT_NE(Readable(r.out).find("Deleted a\\4\\..\\..\\outside\\9.MSG\n"),
            std::string::npos);
}

}  // namespace
}  // namespace gumbit::testing
