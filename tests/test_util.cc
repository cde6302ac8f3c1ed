#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "run/run.h"

namespace gumbit::testing {
namespace {

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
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

std::string Field(std::string_view text, size_t width) {
  std::string field(text.substr(0, width - 1));
  field.resize(width, '\0');
  return field;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/gumbit-test.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("mkdir " + path);
}

std::set<std::string> ListNames(const std::string& dir) {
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

void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

std::string MakeMessage(std::string_view from, std::string_view to,
                        std::string_view subject, std::string_view body) {
  std::string message = Field(from, 36) + Field(to, 36) + Field(subject, 72) +
                        Field("22 Dec 26  10:00:00", 20);
  message.append(26, '\0');
  message.append(body);
  message.push_back('\0');
  return message;
}

std::string MakeControl(const std::vector<std::string>& names,
                        const std::vector<std::string>& areas) {
  std::string text = "Gumbits\r\n";
  for (auto& name : names) text += name + "\r\n";
  text += "Areas\r\n";
  for (auto& area : areas) text += area + "\r\n";
  return text;
}

std::string MakeRecord(std::string_view name, int16_t lastNumber) {
  std::string record(name.substr(0, 60));
  record.resize(60, ' ');
  auto bits = static_cast<uint16_t>(lastNumber);
  record.push_back(static_cast<char>(bits & 0xFF));
  record.push_back(static_cast<char>(bits >> 8));
  return record;
}

void TestPlatform::WriteConsole(std::string_view bytes) {
  console.append(bytes);
  if (afterWriteConsole) afterWriteConsole(bytes);
}

void TestPlatform::PlaceCursor(int row, int column) {
  screen.push_back("cursor " + std::to_string(row) + " " +
                   std::to_string(column));
}

int TestPlatform::OpenFile(int dir, const std::string& name, OpenMode mode,
                           int* file) {
  if (mode == OpenMode::kReadMessage && beforeOpenMessage)
    if (int error = beforeOpenMessage(name)) return error;
  return PosixPlatform::OpenFile(dir, name, mode, file);
}

int TestPlatform::ReadAt(int file, char* buffer, size_t size, uint64_t offset,
                         size_t* got) {
  if (maxRead != 0 && size > maxRead) size = maxRead;
  return PosixPlatform::ReadAt(file, buffer, size, offset, got);
}

int TestPlatform::OpenDirectory(const std::string& path, int* dir) {
  if (beforeOpenDirectory)
    if (int error = beforeOpenDirectory(path)) return error;
  return PosixPlatform::OpenDirectory(path, dir);
}

int TestPlatform::LockExclusive(int file) {
  if (beforeLock)
    if (int error = beforeLock()) return error;
  return PosixPlatform::LockExclusive(file);
}

int TestPlatform::ListDirectory(int dir, std::vector<DirEntry>* entries) {
  if (beforeListDirectory)
    if (int error = beforeListDirectory(dir)) return error;
  return PosixPlatform::ListDirectory(dir, entries);
}

int TestPlatform::Remove(int dir, const std::string& name) {
  if (beforeRemove)
    if (int error = beforeRemove(name)) return error;
  return PosixPlatform::Remove(dir, name);
}

int TestPlatform::RemoveOpen(int dir, const std::string& name, int file) {
  if (beforeRemove)
    if (int error = beforeRemove(name)) return error;
  return PosixPlatform::RemoveOpen(dir, name, file);
}

int TestPlatform::UsableProcessors() {
  return processors > 0 ? processors : PosixPlatform::UsableProcessors();
}

int TestPlatform::WriteAt(int file, std::string_view bytes, uint64_t offset,
                          size_t* written) {
  if (beforeWrite)
    if (int error = beforeWrite(bytes)) {
      *written = 0;
      return error;
    }
  return PosixPlatform::WriteAt(file, bytes, offset, written);
}

int RunIn(const std::string& dir, std::string_view tail,
          TestPlatform& platform) {
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr)
    throw std::runtime_error("getcwd");
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
  int code = Run(tail, platform);
  if (chdir(previous) != 0) throw std::runtime_error("chdir back");
  return code;
}

std::string Readable(std::string_view console) {
  std::string text(console);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\r') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  // "MM-DD-YYYY HH:MM:SS\n": digits where the shape has 9, the rest exact.
  const std::string shape = "99-99-9999 99:99:99\n";
  std::string masked;
  for (size_t i = 0; i < out.size();) {
    bool stamp = out.size() - i >= shape.size();
    for (size_t j = 0; stamp && j < shape.size(); ++j) {
      char c = out[i + j];
      stamp = shape[j] == '9' ? (c >= '0' && c <= '9') : c == shape[j];
    }
    if (stamp) {
      masked += "<stamp>\n";
      i += shape.size();
    } else {
      masked += out[i++];
    }
  }
  return masked;
}

ChildResult RunBinary(const std::string& dir,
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
    std::vector<char*> argv;
    std::string binary = GUMBIT_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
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

}  // namespace gumbit::testing
