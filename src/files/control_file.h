// The control file "Gumbit.Ctl": whom to look for and where.
//
//   line 1            heading, passed over (unless it is a marker line)
//   lines 2 ..        one listed name per line, upper-cased, nothing trimmed
//   marker line       first line whose first four bytes are A R E A in any
//                     case (it must begin in column 1)
//   every later line  one area directory per line
//
// Lines end at CR, at CR LF (the LF belongs to the line end) or at a bare
// LF. NUL bytes are dropped wherever they stand (so NULs after the last
// line end start no further line); Ctrl-Z (26) ends the file, also in the
// middle of a line; the last line needs no line end.
//
// An area line whose first byte other than a blank is above code 32 is
// stored untrimmed, with a "\" added unless it already ends in "\" or "/";
// any other area line leaves its entry empty. The area list holds one entry
// per line after the marker plus one more, always empty, at the end, so its
// size (areaCount) is 0 without a marker line.
#ifndef GUMBIT_FILES_CONTROL_FILE_H_
#define GUMBIT_FILES_CONTROL_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_ops.h"

namespace gumbit {

class Platform;

inline constexpr std::string_view kControlFileName = "Gumbit.Ctl";

/// The listed names, upper-cased, in file order.
using NameList = std::vector<std::string>;
/// The area entries the run visits, in order; the last one is always empty.
using AreaList = std::vector<std::string>;

struct ControlFile {
  NameList names;
  AreaList areas;
  std::string marker;    // the marker line as read (when there is one)
  std::string fileName;  // the name read, as spelled on disk
  // 0 when the run lock is the board's directory (or none could be had);
  // otherwise the directory could not be locked (why, as an error number)
  // and the control file itself holds the run lock.
  int directoryLockRefused = 0;
};

/// Cuts the bytes of a control file into names and areas.
ControlFile ParseControlFile(std::string_view bytes);

/// True when an area entry names no area: the entry ParseControlFile
/// leaves empty (also one of blanks only, which the parser never keeps).
/// Such an entry shows nothing and searches nothing.
bool IsBlankArea(std::string_view area);

/// Reads "Gumbit.Ctl" of the current directory (any letter case) into
/// `control` and returns true; false when there is none. A file that is
/// there but cannot be read stops the run.
///
/// One run at a time per board: right after the file is found, the current
/// directory is locked (the directory, not the file, so that saving the
/// control file by renaming a new one over it lets no second run in), and
/// the lock stays in `held` until the caller lets go of it at the end of
/// the run. Where the file system cannot lock a directory, the control
/// file itself is locked instead (see LockBoardOrStop) and read through the
/// handle that holds the lock. When another run holds the lock, this run
/// stops at once with "Permission denied", before it has opened any other
/// file.
bool ReadControlFile(Platform& platform, ControlFile& control,
                     FileHandle& held);

/// Where there is no control file: what an editor that adds ".txt" to the
/// names it saves (Notepad) leaves instead.
struct ControlFileSavedAsText {
  std::string name;  // "Gumbit.Ctl.txt" in any letter case, as on disk
  // Nothing is called "Gumbit.Ctl" here, so the file can take that name
  // (on Windows, where names ignore letter case: in any case).
  bool nameFree = false;
};

/// A regular file "Gumbit.Ctl.txt" (any letter case) of the current
/// directory, when there is one; the first by bytes when there are several.
std::optional<ControlFileSavedAsText> FindControlFileSavedAsText(
    Platform& platform);

/// The marker line read as an area line when it names a directory that
/// holds messages (regular "*.MSG" files as the directory search finds
/// them, those it keeps apart for a control code in the name included):
/// the first area line of a control file whose own marker line was left
/// out ("areas/General/" begins with "area"). Nothing otherwise, also when
/// that directory cannot be read; nothing stops.
std::optional<std::string> MarkerLineAsArea(Platform& platform,
                                            const ControlFile& control);

}  // namespace gumbit

#endif  // GUMBIT_FILES_CONTROL_FILE_H_
