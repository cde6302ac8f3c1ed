// Paths of the control file as the system takes them. The control file
// writes its paths the old disk system's way, "\" between the parts; POSIX
// separates by "/" only, Windows by both.
#ifndef GUMBIT_DOS_SYSTEM_PATH_H_
#define GUMBIT_DOS_SYSTEM_PATH_H_

#include <string>
#include <string_view>

namespace gumbit {

/// A path of the control file as the system takes it: "\\" read as "/" on
/// POSIX; unchanged on Windows, where both separate (so diagnostics there
/// show the path as the control file wrote it).
std::string SystemPathOf(std::string_view path);

}  // namespace gumbit

#endif  // GUMBIT_DOS_SYSTEM_PATH_H_
