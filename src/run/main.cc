// gumbit: removes the stored messages that mention the listed names.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/command_line.h"
#include "run/run.h"

#ifndef GUMBIT_VERSION
#define GUMBIT_VERSION "unknown"
#endif

namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const gumbit::Command command = gumbit::ReadCommandLine(arguments);
  // Usage, version and a refusal come before the platform exists: no file
  // is opened, the terminal included, and no screen is cleared.
  switch (command.action) {
    case gumbit::CommandAction::kUsage:
      Write(stdout, gumbit::UsageText());
      return gumbit::kExitDone;
    case gumbit::CommandAction::kVersion:
      Write(stdout, "gumbit " GUMBIT_VERSION "\n");
      return gumbit::kExitDone;
    case gumbit::CommandAction::kRefuse:
      Write(stderr, gumbit::RefusalLine(command.refused) + "\n");
      return gumbit::kExitRefused;
    case gumbit::CommandAction::kRun:
      break;
  }
  return gumbit::Run(command.tail, gumbit::PosixPlatformInstance());
}
