// Several forcings to the disk at once, through the kernel's submission
// ring where the system has one (Linux): every fsync is queued in one call,
// the kernel makes them side by side (the disk takes the writes and cache
// flushes of many together) and the caller goes on once all are done,
// without a thread of its own.
#ifndef GUMBIT_PLATFORM_SYNC_RING_H_
#define GUMBIT_PLATFORM_SYNC_RING_H_

#include <vector>

namespace gumbit {

/// What each forcing gave, in the order of `descriptors`: 0, or the errno
/// the system answered. kNotForced for a descriptor the ring did not get to
/// (the caller forces it itself). False, with nothing forced, where no ring
/// can be made: a system or kernel without one, a sandbox that refuses it,
/// no descriptor free for it.
constexpr int kNotForced = -1;
bool SyncTogether(const std::vector<int>& descriptors,
                  std::vector<int>* results);

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_SYNC_RING_H_
