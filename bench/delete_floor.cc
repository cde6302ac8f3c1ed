// The floor of deleting messages: the least work any program that deletes
// a list of files the way a careful cleaner does must do. For each file
// named in LIST (one path a line): open it, unlink it while it is open,
// and hand its last close (where the file system frees its blocks) to one
// of THREADS closing threads (at least one). Nothing is read or searched.
// Prints the number of files deleted and the time the unlinks alone took
// (they happen one after another on one thread, as a walk makes them).
//
//   c++ -O2 -Wall -Wextra -pthread -o delete_floor delete_floor.cc
//   delete_floor LIST THREADS

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: delete_floor LIST THREADS\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "delete_floor: cannot read %s\n", argv[1]);
    return 1;
  }
  const int threads = std::max(1, std::atoi(argv[2]));
  std::vector<int> waiting;
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::vector<std::thread> closers;
  for (int i = 0; i < threads; ++i)
    closers.emplace_back([&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        wake.wait(lock, [&] { return done || !waiting.empty(); });
        if (waiting.empty()) return;
        int fd = waiting.back();
        waiting.pop_back();
        lock.unlock();
        ::close(fd);
        lock.lock();
      }
    });
  long deleted = 0;
  std::chrono::steady_clock::duration unlinking{};
  std::string path;
  while (std::getline(list, path)) {
    if (path.empty()) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const bool unlinked = fd >= 0 && ::unlink(path.c_str()) == 0;
    unlinking += std::chrono::steady_clock::now() - start;
    if (!unlinked) {
      std::fprintf(stderr, "delete_floor: %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return 1;
    }
    ++deleted;
    std::lock_guard<std::mutex> lock(mutex);
    waiting.push_back(fd);
    wake.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  wake.notify_all();
  for (std::thread& closer : closers) closer.join();
  std::printf("%ld files deleted; the unlinks alone took %.3f s\n", deleted,
              std::chrono::duration<double>(unlinking).count());
  return 0;
}
