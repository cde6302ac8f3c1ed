#include "scan/open_file_budget.h"

#include <algorithm>

namespace gumbit {
namespace {

// Files of a table that are the run's own, never shared out.
constexpr int kRunsOwnFiles = 32;
// Past these, more files kept open or waiting do not make a run faster.
constexpr size_t kMostHeld = 64;
constexpr size_t kMostClosing = 64;
constexpr size_t kMostListed = 16;

}  // namespace

OpenFileBudget::OpenFileBudget(int limit) {
  // A worker's table starts as a copy of the walk's, closes waiting and
  // areas listed ahead included; of the rest an eighth may hold listed
  // areas, a quarter may wait, half of what remains a worker may keep.
  const size_t spare =
      limit > kRunsOwnFiles ? static_cast<size_t>(limit - kRunsOwnFiles) : 0;
  mostListed = std::min(spare / 8, kMostListed);
  mostClosing = std::min(spare / 4, kMostClosing);
  mostHeld = std::min((spare - mostListed - mostClosing) / 2, kMostHeld);
}

}  // namespace gumbit
