#include "run/help_screen.h"

#include <string>

#include "output/console.h"

namespace gumbit {

void PrintHelpScreen(Console& console, int64_t& screenLines) {
  const std::string eol(kEol);
  console.SoundBell();
  console.SoundBell();
  // Five texts, each counted once by PrintLine.
  console.PrintLine(eol +
                    "Couldn't find GUMBIT.CTL file, Son of Gumbit must have a "
                    "GUMBIT.CTL file" +
                    eol);
  console.PrintLine(eol + "    GUMBIT.CTL file to be set up as follows:" + eol +
                    eol);
  console.PrintLine(
      "Gumbits      <---Tells Son of GumBit that GumBits are to follow");
  console.PrintLine(
      "Bob Dunce    <---As many GumBits as you want to list (256 max)" + eol +
      "Robert Dunce");
  console.PrintLine("Areas        <---Areas to look in are to follow (256 max)" +
                    eol + "F:\\QUILLAMY\\" + eol + "F:\\General\\" + eol);
  // The screen above holds 9 inner line breaks besides the 5 of PrintLine;
  // the count takes 8 of them, so the final cursor lands on the row after
  // the last area example.
  screenLines += 8;
}

}  // namespace gumbit
