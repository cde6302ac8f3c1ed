#include "output/console.h"

#include "platform/platform.h"

namespace gumbit {

// The old console service took 255 as a request to read the keyboard, so
// it is shown as a blank.
void Console::WriteShown() {
  for (char& c : buffer_)
    if (static_cast<unsigned char>(c) == 255) c = ' ';
  platform_.WriteConsole(buffer_);
}

void Console::FastPrint(std::string_view text) {
  buffer_.assign(text);
  WriteShown();
}

void Console::PrintLine(std::string_view line) {
  buffer_.assign(line);
  buffer_.append(kEol);
  WriteShown();
  ++screenLines_;
}

void Console::SoundBell() { platform_.WriteConsole("\a"); }

void Console::ClearScreen() { platform_.ClearScreen(); }

void Console::PlaceCursor(int row, int column) {
  platform_.PlaceCursor(row, column);
}

}  // namespace gumbit
