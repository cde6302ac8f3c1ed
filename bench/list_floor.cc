// The listing floor of a nightly run: the least work any program that
// finds the new messages of every area must do, when it knows which are new
// only from their names. For each directory given, open it and read all its
// entries (readdir), keeping the names of regular files; nothing is opened.
// One thread, or with --threads one thread per directory, all at once.
// Prints the number of names.
//
//   c++ -O2 -Wall -Wextra -pthread -o list_floor list_floor.cc
//   list_floor [--threads] DIR...

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<unsigned long long> names{0};

void List(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    std::fprintf(stderr, "list_floor: cannot open %s: %s\n", path,
                 std::strerror(errno));
    std::exit(1);
  }
  std::vector<std::string> found;
  while (const dirent* entry = readdir(dir))
    if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
      found.emplace_back(entry->d_name);
  closedir(dir);
  names += found.size();
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool threads = argc > 1 && std::strcmp(argv[1], "--threads") == 0;
  if (threads) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: list_floor [--threads] DIR...\n");
    return 2;
  }
  if (threads) {
    std::vector<std::thread> all;
    for (int i = first; i < argc; ++i) all.emplace_back(List, argv[i]);
    for (std::thread& t : all) t.join();
  } else {
    for (int i = first; i < argc; ++i) List(argv[i]);
  }
  std::printf("%llu names\n", names.load());
  return 0;
}
