// Counters of one run.
#ifndef GUMBIT_RUN_RUN_STATE_H_
#define GUMBIT_RUN_RUN_STATE_H_

#include <cstdint>

namespace gumbit {

/// All start at 0 and only grow; wide enough never to wrap on a real board.
struct RunCounters {
  int64_t messagesSearched = 0;     // new messages met (checked or, with RESET, counted)
  int64_t directoriesSearched = 0;  // non-empty area entries walked
  int64_t messagesRemoved = 0;      // reports made, also those NOKILL kept
  int64_t screenLines = 0;          // screen rows used, for the final cursor
};

}  // namespace gumbit

#endif  // GUMBIT_RUN_RUN_STATE_H_
