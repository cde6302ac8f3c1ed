/*
 * Reads a found entry's status once and answers from that copy. Time and date are packed into
 * 16-bit words and unpacked again, so seconds come out even and years stay within 1980..2107. A
 * failed status read leaves both words zero.
 */
#include "dos/found_entry.h"

#include <ctime>

namespace gumbit {

PackedTime PackModificationTime(int64_t secondsSinceEpoch) {
  time_t t = static_cast<time_t>(secondsSinceEpoch);
  struct tm local;
  PackedTime packed;
  if (localtime_r(&t, &local) == nullptr) return packed;
  int year = local.tm_year + 1900;
  // The seven-bit year cannot go below 1980, so earlier times become 1 January 1980, 0:00:00.
  if (year < 1980) return PackedTime{0, (1 << 5) | 1};
  // 2107 - 1980 = 127 fills the year's seven bits; one more would overflow the word.
  if (year > 2107) year = 2107;
  // 13:45:31 packs as 13, 45 and 15, and decodes as 13:45:30.
  packed.time = static_cast<uint16_t>((local.tm_hour << 11) |
                                      (local.tm_min << 5) | (local.tm_sec / 2));
  packed.date = static_cast<uint16_t>(((year - 1980) << 9) |
                                      ((local.tm_mon + 1) << 5) | local.tm_mday);
  return packed;
}

void DecodePackedTime(uint16_t time, int& hours, int& minutes, int& seconds) {
  hours = time >> 11;
  minutes = (time >> 5) & 0x3F;
  seconds = (time & 0x1F) * 2;
}

void DecodePackedDate(uint16_t date, int& month, int& day, int& year) {
  month = (date >> 5) & 0x0F;
  day = date & 0x1F;
  year = 1980 + (date >> 9);
}

void FoundEntryDetails::Load() {
  if (loadedFor_ == search_.EntriesFound()) return;
  // Set before the read, so a failed one is not repeated until another entry is found.
  loadedFor_ = search_.EntriesFound();
  FileStatus status;
  hasStatus_ = platform_.StatEntry(search_.Directory(), search_.FoundName(),
                                   &status) == 0;
  status_ = hasStatus_ ? status : FileStatus{};
}

int FoundEntryDetails::GetFoundAttr() {
  // Without this test the archive bit would show before anything was found.
  if (search_.FoundName().empty()) return 0;
  Load();
  return 0x20 | (status_.readOnly ? 0x01 : 0);
}

void FoundEntryDetails::GetFoundSize(int16_t& low, int16_t& high) {
  Load();
  // Only the low 32 bits survive: 100000 (0x186A0) gives low -31072, high 1.
  auto size = static_cast<uint32_t>(status_.size);
  low = static_cast<int16_t>(static_cast<uint16_t>(size & 0xFFFF));
  high = static_cast<int16_t>(static_cast<uint16_t>(size >> 16));
}

void FoundEntryDetails::GetFoundTime(int& hours, int& minutes, int& seconds) {
  Load();
  PackedTime packed;
  if (hasStatus_) packed = PackModificationTime(status_.modified);
  DecodePackedTime(packed.time, hours, minutes, seconds);
}

void FoundEntryDetails::GetFoundDate(int& month, int& day, int& year) {
  Load();
  PackedTime packed;
  if (hasStatus_) packed = PackModificationTime(status_.modified);
  DecodePackedDate(packed.date, month, day, year);
}

}  // namespace gumbit
