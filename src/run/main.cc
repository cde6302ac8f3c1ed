// gumbit: removes the stored messages that mention the listed names.
#include <cstring>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "run/run.h"

#ifndef GUMBIT_VERSION
#define GUMBIT_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: gumbit [CLEAR] [NOKILL] [HEADER] [LOG] [RESET]\n"
    "\n"
    "Run in the directory that holds Gumbit.Ctl. Every new *.MSG message of\n"
    "the listed areas that mentions a listed name is reported and deleted.\n"
    "\n"
    "  CLEAR   check every message, not only those above the stored numbers\n"
    "  NOKILL  report (and log) matches, but delete nothing\n"
    "  HEADER  search only the first 144 bytes (from, to, subject)\n"
    "  LOG     also write the reports to GumBit.Log\n"
    "  RESET   only count new messages and store the highest numbers\n"
    "\n"
    "The words may be given in any letter case and are found anywhere in the\n"
    "command line, also inside other words (CATALOG means LOG).\n"
    "Exit status: 0 done, 1 stopped on a failure, 2 no Gumbit.Ctl found.\n";

}  // namespace

int main(int argc, char** argv) {
  // The platform first: it sets up standard output (on some systems its
  // bytes would otherwise be translated).
  gumbit::Platform& platform = gumbit::SystemPlatform();
  if (argc == 2) {
    std::string only = argv[1];
    if (only == "--help" || only == "-h" || only == "/?") {
      std::cout << kUsage;
      return 0;
    }
    if (only == "--version") {
      std::cout << "gumbit " GUMBIT_VERSION "\n";
      return 0;
    }
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail.append(argv[i], std::strlen(argv[i]));
  }
  return gumbit::Run(tail, platform);
}
