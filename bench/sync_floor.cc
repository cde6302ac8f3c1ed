// The floor of putting deletions on the disk: what forcing the directories
// a run deleted from costs on this file system, whatever program forces
// them. In COUNT fresh directories under DIR one file each is written and
// settled (sync), then unlinked, as a run deletes one message in each of
// COUNT areas; then the directories are forced to the disk in one of four
// ways, and the time of the forcing alone is kept:
//
//   last     only the directory deleted from last (fsync)
//   serial   each directory, one after the other (fsync)
//   ring     all at once through the kernel's submission ring (io_uring)
//   file     only an fdatasync of a 62-byte overwrite of one file, the
//            cost of one forcing of the log or of the area state file
//
// Each way is timed ROUNDS times, the ways taking turns within a round;
// prints the median milliseconds of each.
//
//   c++ -O2 -Wall -Wextra -o sync_floor sync_floor.cc
//   sync_floor DIR [COUNT [ROUNDS]]     (40 directories, 15 rounds)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/io_uring.h>)
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#define SYNC_FLOOR_RING 1
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "sync_floor: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

#ifdef SYNC_FLOOR_RING
// Forces every descriptor in one ring, set up anew as a run sets it up;
// false where the kernel has no ring for this process.
bool SyncInRing(const std::vector<int>& fds) {
  io_uring_params params;
  std::memset(&params, 0, sizeof params);
  const int ring = static_cast<int>(
      ::syscall(__NR_io_uring_setup, static_cast<unsigned>(fds.size()), &params));
  if (ring < 0) return false;
  const size_t size =
      std::max<size_t>(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                       params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
  const size_t sqesSize = params.sq_entries * sizeof(io_uring_sqe);
  void* rings = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQ_RING);
  void* sqes = ::mmap(nullptr, sqesSize, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQES);
  if (rings == MAP_FAILED || sqes == MAP_FAILED) Fail("mmap of the ring");
  char* base = static_cast<char*>(rings);
  unsigned* sqHead = reinterpret_cast<unsigned*>(base + params.sq_off.head);
  unsigned* sqTail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
  unsigned* sqArray = reinterpret_cast<unsigned*>(base + params.sq_off.array);
  const unsigned sqMask = *reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
  unsigned* cqHead = reinterpret_cast<unsigned*>(base + params.cq_off.head);
  unsigned* cqTail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
  const unsigned cqMask = *reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
  io_uring_cqe* cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
  io_uring_sqe* entries = static_cast<io_uring_sqe*>(sqes);
  unsigned tail = *sqTail;
  for (unsigned i = 0; i < fds.size(); ++i) {
    std::memset(&entries[i], 0, sizeof entries[i]);
    entries[i].opcode = IORING_OP_FSYNC;
    entries[i].fd = fds[i];
    sqArray[(tail + i) & sqMask] = i;
  }
  tail += static_cast<unsigned>(fds.size());
  __atomic_store_n(sqTail, tail, __ATOMIC_RELEASE);
  size_t done = 0;
  while (done < fds.size()) {
    // What the kernel has not taken yet goes with the wait.
    const unsigned submit = tail - __atomic_load_n(sqHead, __ATOMIC_ACQUIRE);
    if (::syscall(__NR_io_uring_enter, ring, submit,
                  static_cast<unsigned>(fds.size() - done),
                  IORING_ENTER_GETEVENTS, nullptr, 0) < 0) {
      if (errno == EINTR) continue;
      Fail("io_uring_enter");
    }
    unsigned head = *cqHead;
    const unsigned end = __atomic_load_n(cqTail, __ATOMIC_ACQUIRE);
    for (; head != end; ++head, ++done) {
      if (cqes[head & cqMask].res < 0) {
        errno = -cqes[head & cqMask].res;
        Fail("a forcing in the ring");
      }
    }
    __atomic_store_n(cqHead, head, __ATOMIC_RELEASE);
  }
  ::munmap(sqes, sqesSize);
  ::munmap(rings, size);
  ::close(ring);
  return true;
}
#else
bool SyncInRing(const std::vector<int>&) { return false; }
#endif

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: sync_floor DIR [COUNT [ROUNDS]]\n");
    return 2;
  }
  const std::string top = argv[1];
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  std::vector<int> dirs;
  for (int i = 0; i < count; ++i) {
    const std::string dir = top + "/area" + std::to_string(i);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail(dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(dir);
    dirs.push_back(fd);
  }
  const std::string state = top + "/state";
  const int stateFd = ::open(state.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (stateFd < 0) Fail(state);
  const char record[62] = {};
  if (::pwrite(stateFd, record, sizeof record, 0) != sizeof record) Fail(state);

  const char* const ways[] = {"last", "serial", "ring", "file"};
  std::vector<std::vector<double>> times(4);
  bool ring = true;
  for (int round = 0; round <= rounds; ++round) {
    for (int way = 0; way < 4; ++way) {
      for (int i = 0; i < count; ++i) {
        const std::string file = top + "/area" + std::to_string(i) + "/1.MSG";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, record, sizeof record) != sizeof record) Fail(file);
        ::close(fd);
      }
      ::sync();  // the messages were written well before the run
      for (int i = 0; i < count; ++i) {
        const std::string file = top + "/area" + std::to_string(i) + "/1.MSG";
        if (::unlink(file.c_str()) != 0) Fail(file);
      }
      if (way == 3 && ::pwrite(stateFd, record, sizeof record, 0) != sizeof record)
        Fail(state);
      const auto start = std::chrono::steady_clock::now();
      switch (way) {
        case 0:
          if (::fsync(dirs.back()) != 0) Fail("fsync");
          break;
        case 1:
          for (int fd : dirs)
            if (::fsync(fd) != 0) Fail("fsync");
          break;
        case 2:
          if (ring && !SyncInRing(dirs)) ring = false;
          break;
        case 3:
          if (::fdatasync(stateFd) != 0) Fail("fdatasync");
          break;
      }
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      if (round > 0) times[way].push_back(took.count());  // round 0 warms up
    }
  }
  std::printf("%d directories, %d rounds, median ms of the forcing alone\n",
              count, rounds);
  for (int way = 0; way < 4; ++way) {
    if (way == 2 && !ring) {
      std::printf("%-7s (no submission ring here)\n", ways[way]);
      continue;
    }
    std::printf("%-7s %8.3f\n", ways[way], Median(times[way]));
  }
  for (int fd : dirs) ::close(fd);
  ::close(stateFd);
  return 0;
}
