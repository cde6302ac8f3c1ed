#include "output/console.h"

#include "dos/platform.h"

namespace gumbit {

void Console::FastPrint(std::string_view text) {
  buffer_.assign(text);
  // The old console service took 255 as a request to read the keyboard, so
  // it is shown as a blank.
  for (char& c : buffer_)
    if (static_cast<unsigned char>(c) == 255) c = ' ';
  platform_.WriteConsole(buffer_);
}

void Console::PrintLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + kEol.size());
  text.append(line);
  text.append(kEol);
  FastPrint(text);
  ++screenLines_;
}

void Console::SoundBell() { platform_.WriteConsole("\a"); }

void Console::ClearScreen() { platform_.ClearScreen(); }

void Console::PlaceCursor(int row, int column) {
  platform_.PlaceCursor(row, column);
}

}  // namespace gumbit
