// The area state file "GumBit.Dat": what the last run saw in each area.
//
// A headerless sequence of 62-byte records from offset 0; record n starts at
// byte 62 x (n - 1) and belongs to the n-th area entry the writing run
// visited:
//
//   offset  size  field
//        0    60  areaName    the area entry byte for byte (trailing "\"
//                             included), padded with blanks (32) when
//                             shorter, cut after byte 60 when longer; an
//                             empty entry gives 60 blanks
//       60     2  lastNumber  16-bit two's complement, low byte first
//
// Each run rewrites the file from record 1, one record after each area,
// once that area's deletions are on the disk; the file itself is forced to
// the disk at the end of the run and at a stop. The file is never shortened: records past the
// last one a run writes stay as an earlier run left them.
#ifndef GUMBIT_FILES_STATE_FILE_H_
#define GUMBIT_FILES_STATE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/file_ops.h"

namespace gumbit {

inline constexpr std::string_view kStateFileName = "GumBit.Dat";
constexpr size_t kRecordSize = 62;
constexpr size_t kAreaNameSize = 60;

/// What the run needs of the records of "GumBit.Dat": the answer of the
/// lookup for each of the run's area paths, gathered while the records
/// stream past in file order. It keeps nothing else, so its size depends on
/// the run's areas, never on the file's. A record's loaded name is its
/// areaName without any byte of code 32 or less (padding, and blanks or
/// tabs inside the path alike).
class SavedStates {
 public:
  SavedStates() = default;
  /// Prepares the answers for these area paths. Entries that are empty once
  /// their leading blanks are gone are never looked up and are passed over.
  explicit SavedStates(const std::vector<std::string>& areaPaths);

  /// Takes the next record of the file.
  void Add(std::string_view areaName, int16_t lastNumber);
  /// The number of records taken.
  size_t size() const { return records_; }

  /// The last number remembered for an area path: the last record (in file
  /// order) whose loaded name equals the path, trimmed of blanks, without
  /// regard to letter case, among the records up to and including the first
  /// one whose loaded name equals the path exactly. Nothing when no record
  /// qualifies, and for a path that was not prepared.
  std::optional<int16_t> LookupLastNumber(std::string_view areaPath) const;

 private:
  struct Answer {
    std::string path;
    std::optional<int16_t> lastNumber;
    bool settled = false;  // the first exact match has been taken
  };
  std::vector<Answer> answers_;
  // Answers by the upper-cased, trimmed path, and by the path itself.
  std::unordered_map<std::string, std::vector<size_t>> byKey_;
  std::unordered_map<std::string, size_t> byPath_;
  // keyLength_[n]: some key is n bytes long (no loaded name is longer than
  // a record's name field).
  std::vector<bool> keyLength_ = std::vector<bool>(kAreaNameSize + 1, false);
  size_t records_ = 0;
  std::string name_;  // the record being taken, reused
};

/// Whether the record SaveAreaState writes for an area path is found again
/// by the lookup of a later run, and if not, why. A loaded name keeps only
/// the record's first 60 bytes, and none of their bytes of code 32 or less,
/// while the lookup trims only the blanks at the path's two ends.
enum class RecordRecall {
  kFound,
  // The first byte of code 32 or less inside the path (the blanks at its
  // ends aside) is:
  kBlank,
  kControlCode,  // a tab or another control code
  kTooLong,      // more than the 60 bytes a record keeps
};
RecordRecall RecallOfRecord(std::string_view areaPath);

/// Encodes the 62-byte record.
std::string EncodeStateRecord(std::string_view areaPath, int16_t lastNumber);

/// Reads "GumBit.Dat" (found in any letter case) record by record and keeps
/// the answers for the run's area paths. A last record that the end of the
/// file cuts short is completed with zero bytes.
SavedStates LoadSavedStates(Platform& platform,
                            const std::vector<std::string>& areaPaths);

/// "GumBit.Dat" opened for writing one record after each area, from the
/// first record on; created empty when missing, never shortened.
class StateWriter {
 public:
  explicit StateWriter(Platform& platform);
  /// Stops with "Path/File access error", as the first record would, when
  /// the file could only be opened for reading (read-only); changes nothing
  /// in the file.
  void StopUnlessWritable() const;
  /// Writes the next record at once. A file that could only be opened for
  /// reading stops as StopUnlessWritable does, a short write with "Disk
  /// full".
  void SaveAreaState(std::string_view areaPath, int16_t lastNumber);
  /// Forces the records written so far to the disk.
  void Sync();
  void Close();

 private:
  FileHandle file_;
  uint64_t nextRecord_ = 0;
};

}  // namespace gumbit

#endif  // GUMBIT_FILES_STATE_FILE_H_
