// How a directory listing on POSIX tells a regular file from the rest.
#ifndef GUMBIT_PLATFORM_POSIX_ENTRIES_H_
#define GUMBIT_PLATFORM_POSIX_ENTRIES_H_

namespace gumbit {

/// True when the entry `name` of the directory open as `directoryFd`,
/// given the type its listing gave (a dirent's d_type), is a regular file.
/// A file system that gives no type (DT_UNKNOWN) has the entry itself
/// looked at, never what a symbolic link leads to.
bool IsRegularEntry(int directoryFd, const char* name, unsigned char type);

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_POSIX_ENTRIES_H_
