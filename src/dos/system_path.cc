/*
 * Turns each backslash into a slash, except on Windows; length never changes.
 */
#include "dos/system_path.h"

namespace gumbit {

std::string SystemPathOf(std::string_view path) {
  std::string system(path);
#ifndef _WIN32
  for (char& c : system)
    if (c == '\\') c = '/';
#endif
  return system;
}

}  // namespace gumbit
