// The I/O floor of a scan: the least work any program that looks at every
// message must do. For each directory given, list it, and for every regular
// file in it: open it, fstat it, read it whole (its size as fstat gives it,
// in one read) into one reused buffer, close it. One thread, no searching.
// Prints the number of files and bytes read.
//
//   c++ -O2 -Wall -Wextra -o io_floor io_floor.cc
//   io_floor DIR...

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: io_floor DIR...\n");
    return 2;
  }
  std::vector<char> buffer(1 << 16);
  unsigned long long files = 0, bytes = 0, sum = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* dir = opendir(argv[i]);
    if (dir == nullptr) Fail("cannot open directory", argv[i]);
    const int dir_fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
      const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) Fail("cannot open", entry->d_name);
      struct stat st;
      if (fstat(fd, &st) != 0) Fail("cannot stat", entry->d_name);
      if (!S_ISREG(st.st_mode)) {
        close(fd);
        continue;
      }
      const size_t size = static_cast<size_t>(st.st_size);
      if (buffer.size() < size) buffer.resize(size);
      size_t got = 0;
      while (got < size) {  // one read, unless the system gives less
        const ssize_t n = read(fd, buffer.data() + got, size - got);
        if (n < 0) Fail("cannot read", entry->d_name);
        if (n == 0) break;  // the file shrank
        got += static_cast<size_t>(n);
      }
      close(fd);
      ++files;
      bytes += got;
      if (got > 0) sum += static_cast<unsigned char>(buffer[got / 2]);
    }
    closedir(dir);
  }
  std::printf("%llu files, %llu bytes (check %llu)\n", files, bytes, sum);
  return 0;
}
