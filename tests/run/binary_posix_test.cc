// The built program run as a child process in the ways only a POSIX system
// has: standard descriptors closed, a controlling terminal, a directory that
// may not be listed, a full small file system, FIFOs and links where files
// are expected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

#include "test_util.h"

namespace gumbit::testing {
namespace {

// What the child `pid` wrote to the pipe `output` (closed here), and its
// exit code.
ChildResult OutputAndExit(pid_t pid, int output) {
  ChildResult result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(output, buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(output);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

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
    support::ExecProgram(GUMBIT_BINARY, args);
  }
  close(out[1]);
  ChildResult result = OutputAndExit(pid, out[0]);
  if (master >= 0) close(master);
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

// The binary run with at most `files` open files, on every processor or on
// the first one only; standard output captured, standard error dropped.
ChildResult RunWithFewFiles(const std::string& dir,
                            const std::vector<std::string>& args, rlim_t files,
                            bool oneProcessor) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (oneProcessor) {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(0, &first);
      sched_setaffinity(0, sizeof first, &first);
    }
    struct rlimit limit = {files, files};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    support::ExecProgram(GUMBIT_BINARY, args);
  }
  close(out[1]);
  return OutputAndExit(pid, out[0]);
}

// Under a low limit of open files the files the workers keep open for the
// walk and those waiting for their late close never make a run fail that
// one processor finishes: the same screen, log, state file and files left.
TEST(BinaryTest, ALowOpenFileLimitEndsAsOnOneProcessor) {
  auto makeBoard = [](const TempDir& dir) {
    for (const char* area : {"a", "b", "c"}) {
      MakeDir(dir / area);
      for (int n = 1; n <= 400; ++n)
        WriteFile(dir / (std::string(area) + "/" + std::to_string(n) + ".MSG"),
                  MakeMessage(n % 3 == 0 ? "Bob Dunce" : "Joe", "All", "Hi",
                              std::string(static_cast<size_t>(n % 50) * 40, 'x')));
    }
    WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob Dunce"}, {"a", "b", "c"}));
  };
  auto screenOf = [](const ChildResult& r) {
    const std::string screen = Readable(r.out);
    return screen.substr(0, screen.find("Directories in"));
  };
  // The sanitizers' own checks need a spare descriptor or two (they test
  // memory through a pipe), and the shell that starts the program under an
  // emulator wants its script's descriptor above 10, so under them the
  // lowest limit is a little higher.
#if defined(GUMBIT_EMULATED)
  constexpr rlim_t kLowest = 12;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  constexpr rlim_t kLowest = 10;
#else
  constexpr rlim_t kLowest = 8;
#endif
  for (rlim_t files : {kLowest, rlim_t{16}, rlim_t{40}}) {
    SCOPED_TRACE(std::to_string(files) + " open files at most");
    TempDir one, all;
    makeBoard(one);
    makeBoard(all);
    ChildResult reference = RunWithFewFiles(one.path(), {"CLEAR", "LOG"}, files, true);
    ChildResult r = RunWithFewFiles(all.path(), {"CLEAR", "LOG"}, files, false);
    ASSERT_EQ(reference.exitCode, 0) << Readable(reference.out);
    ASSERT_NE(reference.out.find("Killed 399 Messages"), std::string::npos)
        << Readable(reference.out);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(screenOf(r), screenOf(reference));
    EXPECT_EQ(ReadFile(all / "GumBit.Dat"), ReadFile(one / "GumBit.Dat"));
    EXPECT_EQ(ReadFile(all / "GumBit.Log").substr(19),
              ReadFile(one / "GumBit.Log").substr(19));
    for (const char* area : {"a", "b", "c"})
      EXPECT_EQ(ListNames(all / area), ListNames(one / area));
  }
}

}  // namespace
}  // namespace gumbit::testing
