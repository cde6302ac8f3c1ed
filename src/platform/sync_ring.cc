/*
 * Forces a batch of open descriptors to storage through Linux io_uring, so that one system call
 * can queue many fsyncs and wait for them together. SyncInRing sets up one Ring per call and feeds
 * it the descriptors in rounds, each round finishing before the next reuses the submission
 * entries. Results start as kNotForced and are overwritten as completions arrive, so a caller can
 * tell what still needs forcing by other means. Where the headers or system call numbers are
 * absent, a fallback reports that nothing was forced.
 */
#include "platform/sync_ring.h"

#if defined(__linux__) && __has_include(<linux/io_uring.h>)
#define GUMBIT_HAVE_SYNC_RING 1
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gumbit {

#if defined(GUMBIT_HAVE_SYNC_RING) && defined(__NR_io_uring_setup) && \
    defined(__NR_io_uring_enter)

namespace {

// The most forcings queued at once; more are made in rounds of this many.
constexpr unsigned kMostAtOnce = 256;

// The ring's three shared areas: the submission queue, the completion
// queue (one area with the first where the kernel allows) and the entries
// submitted.
class Ring {
 public:
  explicit Ring(unsigned entries) {
    io_uring_params params;
    std::memset(&params, 0, sizeof params);
    fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
    if (fd_ < 0) return;
    sqSize_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    cqSize_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
    // One mapping serves both queues here, so it must reach the end of the longer one.
    if (single) sqSize_ = cqSize_ = std::max(sqSize_, cqSize_);
    sq_ = Map(sqSize_, IORING_OFF_SQ_RING);
    cq_ = single ? sq_ : Map(cqSize_, IORING_OFF_CQ_RING);
    sqesSize_ = params.sq_entries * sizeof(io_uring_sqe);
    sqes_ = static_cast<io_uring_sqe*>(Map(sqesSize_, IORING_OFF_SQES));
    // Returning before entries_ is set leaves it 0, which marks the ring unusable; the destructor
    // still releases whatever was obtained.
    if (!sq_ || !cq_ || !sqes_) return;
    entries_ = params.sq_entries;
    char* sq = static_cast<char*>(sq_);
    char* cq = static_cast<char*>(cq_);
    sqHead_ = reinterpret_cast<unsigned*>(sq + params.sq_off.head);
    sqTail_ = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    sqMask_ = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
    cqHead_ = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
    cqTail_ = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
    cqMask_ = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
  }
  ~Ring() {
    if (sqes_) ::munmap(sqes_, sqesSize_);
    // With a single mapping cq_ equals sq_, and the area must be unmapped only once.
    if (cq_ && cq_ != sq_) ::munmap(cq_, cqSize_);
    if (sq_) ::munmap(sq_, sqSize_);
    if (fd_ >= 0) ::close(fd_);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  /// How many forcings one round may queue; 0 where the ring is unusable.
  unsigned Entries() const { return entries_; }

  /// Forces each descriptor (at most Entries()), the first `dataOnly` of
  /// them as fdatasync does, writing what each gave; false where the ring
  /// failed before all were done (those not done keep kNotForced).
  bool SyncAll(const int* descriptors, unsigned count, unsigned dataOnly,
               int* results) {
    unsigned tail = *sqTail_;
    for (unsigned i = 0; i < count; ++i) {
      io_uring_sqe& sqe = sqes_[i];
      std::memset(&sqe, 0, sizeof sqe);
      sqe.opcode = IORING_OP_FSYNC;
      sqe.fd = descriptors[i];
      if (i < dataOnly) sqe.fsync_flags = IORING_FSYNC_DATASYNC;
      sqe.user_data = i;
      // The slot wraps by the mask while the entry index stays i: with a mask of 7 and a tail of
      // 6, entry 3 goes to slot 1.
      sqArray_[(tail + i) & sqMask_] = i;
    }
    tail += count;
    // The release store makes the filled entries visible to the kernel before the new tail is.
    __atomic_store_n(sqTail_, tail, __ATOMIC_RELEASE);
    unsigned done = 0;
    while (done < count) {
      // Counts only entries the kernel has not yet taken, so a retry after an interrupted call
      // does not queue any twice. Unsigned subtraction stays right when the counters wrap.
      const unsigned waiting = tail - __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE);
      // One call queues what is left and waits for all still to come.
      if (::syscall(__NR_io_uring_enter, fd_, waiting, count - done,
                    IORING_ENTER_GETEVENTS, nullptr, 0) < 0 &&
          errno != EINTR && errno != EAGAIN && errno != EBUSY)
        return false;
      unsigned head = *cqHead_;
      const unsigned end = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
      for (; head != end; ++head) {
        const io_uring_cqe& cqe = cqes_[head & cqMask_];
        if (cqe.user_data < count) {
          // The kernel gives a failure as a negative errno; it is stored positive, with 0 for
          // success.
          results[cqe.user_data] = cqe.res < 0 ? -cqe.res : 0;
          ++done;
        }
      }
      // Hands the slots back only after their contents have been read, since the kernel may then
      // overwrite them.
      __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
    }
    return true;
  }

 private:
  void* Map(size_t size, off_t offset) {
    void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, fd_, offset);
    // Turns MAP_FAILED into null, which the constructor and destructor test for.
    return area == MAP_FAILED ? nullptr : area;
  }

  int fd_ = -1;
  unsigned entries_ = 0;
  void* sq_ = nullptr;
  void* cq_ = nullptr;
  io_uring_sqe* sqes_ = nullptr;
  size_t sqSize_ = 0, cqSize_ = 0, sqesSize_ = 0;
  unsigned* sqHead_ = nullptr;
  unsigned* sqTail_ = nullptr;
  unsigned sqMask_ = 0;
  unsigned* sqArray_ = nullptr;
  unsigned* cqHead_ = nullptr;
  unsigned* cqTail_ = nullptr;
  unsigned cqMask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
};

}  // namespace

bool SyncInRing(const std::vector<int>& descriptors, size_t dataOnly,
                std::vector<int>* results) {
  results->assign(descriptors.size(), kNotForced);
  if (descriptors.empty()) return true;
  Ring ring(static_cast<unsigned>(
      std::min<size_t>(descriptors.size(), kMostAtOnce)));
  if (ring.Entries() == 0) return false;
  for (size_t at = 0; at < descriptors.size(); at += ring.Entries()) {
    const unsigned count = static_cast<unsigned>(
        std::min<size_t>(descriptors.size() - at, ring.Entries()));
    // Translates the dataOnly prefix into this round's share. With 300 descriptors and dataOnly
    // 260, the first round takes 256, all data-only; the second takes 44, of which 4 are.
    const unsigned data = static_cast<unsigned>(
        dataOnly > at ? std::min<size_t>(dataOnly - at, count) : 0);
    if (!ring.SyncAll(descriptors.data() + at, count, data,
                      results->data() + at))
      break;
  }
  // True even when a round broke off: the caller must look for kNotForced among the results.
  return true;
}

#else

// Returns false even for an empty list, unlike the ring version.
bool SyncInRing(const std::vector<int>& descriptors, size_t,
                std::vector<int>* results) {
  results->assign(descriptors.size(), kNotForced);
  return false;
}

#endif

}  // namespace gumbit
