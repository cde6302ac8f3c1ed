#include "output/console.h"

#include "platform/platform.h"

namespace gumbit {
namespace {

// Past this much gathered text it is written out without being asked.
constexpr size_t kFlushAbove = 64 * 1024;

}  // namespace

// The old console service took 255 as a request to read the keyboard, so
// it is shown as a blank.
void Console::Append(std::string_view text) {
  const size_t from = buffer_.size();
  buffer_.append(text);
  for (size_t i = from; i < buffer_.size(); ++i)
    if (static_cast<unsigned char>(buffer_[i]) == 255) buffer_[i] = ' ';
  if (buffer_.size() > kFlushAbove) Flush();
}

void Console::PrintLine(std::string_view line) {
  buffer_.reserve(buffer_.size() + line.size() + kEol.size());
  Append(line);
  Append(kEol);
  ++screenLines_;
}

void Console::SoundBell() { Append("\a"); }

int Console::Flush() {
  if (!buffer_.empty()) {
    const int error = platform_.WriteConsole(buffer_);
    if (error_ == 0) error_ = error;
    buffer_.clear();
  }
  return error_;
}

void Console::ClearScreen() {
  Flush();
  platform_.ClearScreen();
}

void Console::PlaceCursor(int row, int column) {
  Flush();
  platform_.PlaceCursor(row, column);
}

}  // namespace gumbit
