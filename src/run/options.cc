/*
 * Cuts and upper-cases the command tail, then searches that one text separately for each word, so
 * order and repeats do not matter.
 */
#include "run/options.h"

#include "text/text.h"

namespace gumbit {

std::string NormaliseCommandTail(std::string_view tail) {
  size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  tail.remove_prefix(start);
  // The length 2 keeps the NUL in the set; without it the literal would end after the CR.
  size_t end = tail.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) tail = tail.substr(0, end);
  return UpperCase(tail);
}

RunOptions ParseOptions(std::string_view tail) {
  std::string words = NormaliseCommandTail(tail);
  auto has = [&words](std::string_view word) {
    return words.find(word) != std::string::npos;
  };
  RunOptions options;
  // The searches are independent: "nokilllog" sets both noKill and log.
  options.clear = has("CLEAR");
  options.noKill = has("NOKILL");
  options.headerOnly = has("HEADER");
  options.log = has("LOG");
  options.reset = has("RESET");
  return options;
}

}  // namespace gumbit
