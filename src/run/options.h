// The five option words of the command tail.
//
// The tail is normalised first: leading blanks are removed, the text ends at
// the first CR or NUL, and a to z become A to Z (tabs and trailing blanks
// stay). Each word is then looked for as a plain substring anywhere, also
// inside a longer word or a path: "NUCLEAR" sets clear, "CATALOG" sets log.
#ifndef GUMBIT_RUN_OPTIONS_H_
#define GUMBIT_RUN_OPTIONS_H_

#include <string>
#include <string_view>

#include "scan/scan_types.h"

namespace gumbit {

/// The tail as it is searched for the words.
std::string NormaliseCommandTail(std::string_view tail);

/// Sets the flag of every word the tail holds.
RunOptions ParseOptions(std::string_view tail);

}  // namespace gumbit

#endif  // GUMBIT_RUN_OPTIONS_H_
