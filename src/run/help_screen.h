// The help screen the run shows when the current directory holds no control
// file: two bells and a reminder of how "Gumbit.Ctl" is laid out.
#ifndef GUMBIT_RUN_HELP_SCREEN_H_
#define GUMBIT_RUN_HELP_SCREEN_H_

#include <cstdint>

namespace gumbit {

class Console;

/// Sounds the bell twice and prints the five help texts. The screen-line
/// counter grows by 13 in all: 5 through the PrintLine calls and 8 more
/// (the rule is stated with the texts, in help_screen.cc).
void PrintHelpScreen(Console& console, int64_t& screenLines);

}  // namespace gumbit

#endif  // GUMBIT_RUN_HELP_SCREEN_H_
