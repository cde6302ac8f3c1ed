// A reading of the local clock, as the platform gives it and the program
// prints it.
#ifndef GUMBIT_PLATFORM_CLOCK_READING_H_
#define GUMBIT_PLATFORM_CLOCK_READING_H_

namespace gumbit {

/// Local date and time of day, hundredths of a second included.
struct ClockReading {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_CLOCK_READING_H_
