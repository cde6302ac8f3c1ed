// Another file taking a message's name at a chosen moment of a run: as the
// report is written to the log, or once it is on the screen.
#ifndef GUMBIT_TESTS_SCAN_ANOTHER_FILE_H_
#define GUMBIT_TESTS_SCAN_ANOTHER_FILE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform_support/platform_support.h"
#include "test_util.h"

namespace gumbit::testing {

/// Another file takes the name of the message at `path`: the message is
/// deleted and a newer file, never read, written in its place.
inline void PutAnotherFileInPlace(const std::string& path) {
  support::RemoveFile(path);
  WriteFile(path, "a newer file, never read");
}

/// What is written, looked at: `action` runs the first time it holds
/// `text`, never again.
inline std::function<void(std::string_view)> OnceHolding(
    std::string text, std::function<void()> action) {
  auto done = std::make_shared<bool>(false);
  return [text = std::move(text), action = std::move(action),
          done](std::string_view bytes) {
    if (bytes.find(text) != std::string_view::npos && !*done) {
      *done = true;
      action();
    }
  };
}

/// Runs `action` once: before the first write to a file (the log, say) of
/// bytes that hold `text`.
inline void OnceBeforeWriting(TestPlatform& platform, std::string text,
                              std::function<void()> action) {
  platform.beforeWrite = [look = OnceHolding(std::move(text), std::move(action))](
                             std::string_view bytes) {
    look(bytes);
    return 0;
  };
}

/// Runs `action` once: after bytes that hold `text` first reached the
/// console.
inline void OnceAfterShowing(TestPlatform& platform, std::string text,
                             std::function<void()> action) {
  platform.afterWriteConsole = OnceHolding(std::move(text), std::move(action));
}

}  // namespace gumbit::testing

#endif  // GUMBIT_TESTS_SCAN_ANOTHER_FILE_H_
