// Diagnostics: plain lines for a person on standard error, apart from the
// screen text on standard output.
//
//   gumbit: PATH: REASON      (or "gumbit: REASON" when no file is concerned)
//
// A normal run on a correct board writes none.
#ifndef GUMBIT_OUTPUT_DIAGNOSTIC_H_
#define GUMBIT_OUTPUT_DIAGNOSTIC_H_

#include <string>
#include <string_view>

namespace gumbit {

class Platform;

/// The line, without its line break. Bytes of the path below code 32 and
/// 127 are shown in caret notation ("^Z" for Ctrl-Z, "^[" for ESC, "^?" for
/// 127), so a name can never split or rewrite the line.
std::string ComposeDiagnostic(std::string_view path, std::string_view reason);

/// Composes the line and writes it to standard error.
void Diagnose(Platform& platform, std::string_view path,
              std::string_view reason);

}  // namespace gumbit

#endif  // GUMBIT_OUTPUT_DIAGNOSTIC_H_
