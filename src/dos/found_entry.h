// The rest of the directory search's routine set: the attribute, size and
// time of last change of the entry a search found last. A walk never needs
// them (the program calls none of them); they are kept for the set to be
// whole, apart from the walk.
//
// The entry's status is read from the file system at the first call after
// each entry found and kept for the calls that follow, so the four answers
// describe one moment and stay those of the last entry found after a
// failed step. Before the first entry everything reads as zero (attribute
// 0, size 0, time 0:00:00, date month 0 day 0 of 1980).
#ifndef GUMBIT_DOS_FOUND_ENTRY_H_
#define GUMBIT_DOS_FOUND_ENTRY_H_

#include <cstdint>

#include "dos/dir_search.h"
#include "platform/platform.h"

namespace gumbit {

/// Packed time and date of the old disk system.
struct PackedTime {
  uint16_t time = 0;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
  uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
};
PackedTime PackModificationTime(int64_t secondsSinceEpoch);
void DecodePackedTime(uint16_t time, int& hours, int& minutes, int& seconds);
void DecodePackedDate(uint16_t date, int& month, int& day, int& year);

/// Reads the details of whatever entry `search` found last.
class FoundEntryDetails {
 public:
  FoundEntryDetails(Platform& platform, const DirectorySearch& search)
      : platform_(platform), search_(search) {}

  /// Attribute byte: 0x20 archive, plus 0x01 when the file is read-only.
  int GetFoundAttr();
  /// Size in two 16-bit halves, each as its 16-bit pattern.
  void GetFoundSize(int16_t& low, int16_t& high);
  void GetFoundTime(int& hours, int& minutes, int& seconds);
  void GetFoundDate(int& month, int& day, int& year);

 private:
  void Load();

  Platform& platform_;
  const DirectorySearch& search_;
  uint64_t loadedFor_ = 0;  // search_.EntriesFound() when status_ was read
  FileStatus status_;       // zeros before the first entry
  bool hasStatus_ = false;
};

}  // namespace gumbit

#endif  // GUMBIT_DOS_FOUND_ENTRY_H_
