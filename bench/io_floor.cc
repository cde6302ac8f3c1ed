// The I/O floor of a scan: the least work any program that looks at every
// message must do. For each directory given, list it, and for every regular
// file in it: open it, fstat it, read it whole (its size as fstat gives it,
// in one read) into one reused buffer, close it. One thread, no searching.
// Prints the number of files and bytes read.
//
// With -j N the directories are listed first, then N threads open, read and
// close the files, each taking the next file not yet taken: N reads in
// flight, the most a cold disk can give a reader of that depth.
//
//   c++ -O2 -Wall -Wextra -pthread -o io_floor io_floor.cc
//   io_floor [-j N] DIR...

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

// Opens one file, reads it whole into `buffer` and closes it: the bytes
// read, or -1 when it is not a regular file.
long long ReadWhole(int dir_fd, const char* name, std::vector<char>& buffer) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", name);
  struct stat st;
  if (fstat(fd, &st) != 0) Fail("cannot stat", name);
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  if (buffer.size() < size) buffer.resize(size);
  size_t got = 0;
  while (got < size) {  // one read, unless the system gives less
    const ssize_t n = read(fd, buffer.data() + got, size - got);
    if (n < 0) Fail("cannot read", name);
    if (n == 0) break;  // the file shrank
    got += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<long long>(got);
}

// What one thread read; each thread keeps its own, added up at the end.
struct Totals {
  unsigned long long files = 0, bytes = 0, sum = 0;
  void Add(long long got, const std::vector<char>& buffer) {
    ++files;
    bytes += static_cast<unsigned long long>(got);
    if (got > 0) sum += static_cast<unsigned char>(buffer[got / 2]);
  }
  void Add(const Totals& other) {
    files += other.files;
    bytes += other.bytes;
    sum += other.sum;
  }
};

bool MayBeRegular(const dirent* entry) {
  return entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
}

void ReadOneByOne(char** dirs, int count, Totals& totals) {
  std::vector<char> buffer(1 << 16);
  for (int i = 0; i < count; ++i) {
    DIR* dir = opendir(dirs[i]);
    if (dir == nullptr) Fail("cannot open directory", dirs[i]);
    const int dir_fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (!MayBeRegular(entry)) continue;
      const long long got = ReadWhole(dir_fd, entry->d_name, buffer);
      if (got >= 0) totals.Add(got, buffer);
    }
    closedir(dir);
  }
}

void ReadInParallel(char** dirs, int count, int threads, Totals& totals) {
  struct File {
    int dir_fd;
    std::string name;
  };
  std::vector<File> files;
  std::vector<DIR*> open;
  for (int i = 0; i < count; ++i) {
    DIR* dir = opendir(dirs[i]);
    if (dir == nullptr) Fail("cannot open directory", dirs[i]);
    open.push_back(dir);
    while (const dirent* entry = readdir(dir))
      if (MayBeRegular(entry)) files.push_back({dirfd(dir), entry->d_name});
  }
  std::atomic<size_t> next{0};
  std::vector<Totals> each(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (Totals& mine : each)
    pool.emplace_back([&, out = &mine] {
      std::vector<char> buffer(1 << 16);
      for (size_t i = next++; i < files.size(); i = next++) {
        const long long got = ReadWhole(files[i].dir_fd, files[i].name.c_str(), buffer);
        if (got >= 0) out->Add(got, buffer);
      }
    });
  for (std::thread& thread : pool) thread.join();
  for (const Totals& mine : each) totals.Add(mine);
  for (DIR* dir : open) closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1, threads = 1;
  if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
    threads = std::atoi(argv[2]);
    first = 3;
  }
  if (argc <= first || threads < 1) {
    std::fprintf(stderr, "usage: io_floor [-j N] DIR...\n");
    return 2;
  }
  Totals totals;
  if (threads == 1)
    ReadOneByOne(argv + first, argc - first, totals);
  else
    ReadInParallel(argv + first, argc - first, threads, totals);
  std::printf("%llu files, %llu bytes (check %llu)\n", totals.files, totals.bytes,
              totals.sum);
  return 0;
}
