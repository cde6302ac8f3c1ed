// Several forcings to the disk at once, through the kernel's submission
// ring where the system has one (Linux): every fsync is queued in one call,
// the kernel makes them side by side (the disk takes the writes and cache
// flushes of many together) and the caller goes on once all are done,
// without a thread of its own.
#ifndef GUMBIT_PLATFORM_SYNC_RING_H_
#define GUMBIT_PLATFORM_SYNC_RING_H_

#include <cstddef>
#include <vector>

namespace gumbit {

/// Forces each descriptor, the first `dataOnly` of them as fdatasync does
/// (a file's bytes and size), the rest as fsync does.
/// What each forcing gave, in the order of `descriptors`: 0, or the errno
/// the system answered. kNotForced for a descriptor the ring did not get to
/// (the caller forces it itself). False, with nothing forced, where no ring
/// can be made: a system or kernel without one, a sandbox that refuses it,
/// no descriptor free for it.
constexpr int kNotForced = -1;
bool SyncInRing(const std::vector<int>& descriptors, size_t dataOnly,
                std::vector<int>* results);

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_SYNC_RING_H_
