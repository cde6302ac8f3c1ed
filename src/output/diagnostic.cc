/*
 * Builds a one-line message from a path and a reason, then hands it to the platform, which adds
 * the line break.
 */
#include "output/diagnostic.h"

#include "platform/platform.h"
#include "text/text.h"

namespace gumbit {

std::string ComposeDiagnostic(std::string_view path, std::string_view reason) {
  std::string line = "gumbit: ";
  if (!path.empty()) {
    for (char c : path) {
      auto u = static_cast<unsigned char>(c);
      if (IsControlCodeOrDel(u)) {
        line.push_back('^');
        // Flipping bit 6 serves both ranges: 26 becomes 90 ("Z"), 127 becomes 63 ("?").
        line.push_back(static_cast<char>(u ^ 0x40));  // ^Z, ^[, ^J, ^?
      } else {
        line.push_back(c);
      }
    }
    line += ": ";
  }
  // Appended as given; only the path is escaped.
  line += reason;
  return line;
}

void Diagnose(Platform& platform, std::string_view path,
              std::string_view reason) {
  platform.WriteDiagnostic(ComposeDiagnostic(path, reason));
}

}  // namespace gumbit
