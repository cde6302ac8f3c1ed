/*
 * Carries out the tests' file-system steps, locks, sockets and child processes through POSIX
 * calls. Some steps report failure by throwing std::runtime_error, others by false or -1, and the
 * removal steps ignore it. A lock or socket is a plain file descriptor that the caller hands back
 * for closing. RunChild forks, ties the child to two pipes, lets ExecProgram replace it, and reads
 * both pipes to their end before collecting the exit status.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform_support/platform_support.h"

namespace gumbit::testing::support {

std::string MakeTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base ? base : "/tmp") + "/gumbit-test.XXXXXX";
  // mkdtemp writes its chosen letters over the six X's in place, so it needs a writable buffer
  // with a terminating zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return buffer.data();
}

// Works depth first, because rmdir takes only an empty directory. lstat looks at a link itself, so
// a link to a directory is unlinked and the tree behind it stays.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Listing a directory and removing its entries need read, write and search rights, which a
    // test may have taken away.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("mkdir " + path);
}

// A directory that cannot be opened gives the same empty set as an empty one.
std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

void MarkReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

void MoveOver(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error("rename " + from);
}

bool SetModificationTime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int HoldLock(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  // The lock belongs to this one open of the path, so a second HoldLock on it fails even within
  // the same process.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void ReleaseLock(int lock) {
  if (lock >= 0) close(lock);
}

std::string CurrentDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr)
    throw std::runtime_error("getcwd");
  return buffer;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) throw std::runtime_error("realpath " + path);
  std::string result = real;
  std::free(real);
  return result;
}

void ChangeDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir " + path);
}

void ExecProgram(const std::string& binary,
                 const std::vector<std::string>& args) {
  // execv wants writable char pointers, so they point into local copies. The copies are complete
  // before the first pointer is taken, as a growing vector could move its strings.
  std::vector<char*> argv;
  std::string program = binary;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited from
  // the test process.
  _exit(127);
}

ChildResult RunChild(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    // No controlling terminal: screen control must not reach the test's tty.
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(127);
    ExecProgram(binary, args);
  }
  // A pipe reports its end only when no write end is left open, so the parent must drop its own
  // copies or the loop below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  ChildResult result;
  // Both pipes are drained together, so neither can fill and stall the child.
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // revents is tested as a whole because a closed pipe may report POLLHUP without POLLIN; read
      // then returns 0. poll skips an entry whose fd is -1.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool SpecialFiles() { return true; }

bool MakeSymbolicLink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

bool MakeFifo(const std::string& path) {
  return mkfifo(path.c_str(), 0644) == 0;
}

int MakeSocket(const std::string& path) {
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for a terminating zero, which the zeroed addr supplies: with 108
  // bytes in sun_path, 107 is the longest that passes.
  if (path.size() >= sizeof addr.sun_path) {
    close(sock);
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

void CloseSocket(int socket) {
  if (socket >= 0) close(socket);
}

std::string FullDevice() { return "/dev/full"; }

bool NamesDifferInCase() { return true; }

bool NamesGoWhileOpen() { return true; }

bool DropFromMemory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only clean pages can be dropped, so unwritten data goes to the disk first. A length of 0 means
  // up to the end of the file.
  bool dropped = ::fsync(fd) == 0 &&
                 ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return dropped;
}

bool BackslashInNames() { return true; }

}  // namespace gumbit::testing::support
