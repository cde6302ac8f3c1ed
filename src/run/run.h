// The run: one pass from the banner to the final cursor placement.
#ifndef GUMBIT_RUN_RUN_H_
#define GUMBIT_RUN_RUN_H_

#include <string_view>

namespace gumbit {

class Platform;

/// Exit codes of the process.
constexpr int kExitDone = 0;
constexpr int kExitStopped = 1;      // a failure stopped the run
constexpr int kExitNoControl = 2;    // no control file: the help text was shown

/// Runs the program on the command tail (the arguments joined with single
/// blanks) and returns the exit code.
int Run(std::string_view commandTail, Platform& platform);

}  // namespace gumbit

#endif  // GUMBIT_RUN_RUN_H_
