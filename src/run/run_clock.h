// The run's timing arithmetic: how long the run took, and the average time
// per searched message that the statistics line prints.
//
// Both work in extended precision and store their results in single
// precision, so the printed numbers carry the clock's own steps (a reading
// is seconds since midnight held as a float).
#ifndef GUMBIT_RUN_RUN_CLOCK_H_
#define GUMBIT_RUN_RUN_CLOCK_H_

#include <cstdint>

namespace gumbit {

/// Seconds from the clock reading `start` to the reading `end`; a run that
/// passed midnight (an end below its start) gets a day added.
float ElapsedSeconds(float start, float end);

/// Seconds per message: the elapsed seconds over `messagesSearched` (which
/// must be above 0) in whole thousandths, rounded down and held in single
/// precision, then divided by 1000 and held in single precision again. Two
/// seconds over three messages give 0.666, not 0.667.
float AverageSeconds(float elapsed, int64_t messagesSearched);

}  // namespace gumbit

#endif  // GUMBIT_RUN_RUN_CLOCK_H_
