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
// written through at once. The file is never shortened: records past the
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

/// One 62-byte record.
struct StateRecord {
  std::string areaName;  // as stored, kAreaNameSize bytes
  int16_t lastNumber = 0;
};

/// The records loaded at start-up; each name has lost every byte of code 32
/// or less (padding, and blanks or tabs inside the path alike).
class SavedStates {
 public:
  SavedStates() = default;
  explicit SavedStates(std::vector<StateRecord> records);

  size_t size() const { return names_.size(); }
  const std::string& name(size_t i) const { return names_[i]; }
  int16_t lastNumber(size_t i) const { return numbers_[i]; }

  /// The last number remembered for an area path: the last record (in file
  /// order) whose name equals the path, trimmed of blanks, without regard to
  /// letter case, among the records up to and including the first one whose
  /// name equals the path exactly. Nothing when no record qualifies.
  std::optional<int16_t> LookupLastNumber(std::string_view areaPath) const;

 private:
  std::vector<std::string> names_;
  std::vector<int16_t> numbers_;
  // Record indexes by upper-cased name, in file order.
  std::unordered_map<std::string, std::vector<size_t>> byUpperName_;
  // The first record index of every exact name.
  std::unordered_map<std::string, size_t> firstExact_;
};

/// Encodes and decodes the 62-byte record.
std::string EncodeStateRecord(std::string_view areaPath, int16_t lastNumber);
/// Cuts file bytes into records; a partial last record is completed with
/// zero bytes.
std::vector<StateRecord> DecodeStateRecords(std::string_view bytes);

/// Reads every record of "GumBit.Dat" (found in any letter case).
SavedStates LoadSavedStates(Platform& platform);

/// "GumBit.Dat" opened for writing one record after each area, from the
/// first record on; created empty when missing, never shortened.
class StateWriter {
 public:
  explicit StateWriter(Platform& platform);
  /// Writes the next record at once. A file that could only be opened for
  /// reading (read-only) stops with "Path/File access error", a short write
  /// with "Disk full".
  void SaveAreaState(std::string_view areaPath, int16_t lastNumber);
  void Close();

 private:
  FileHandle file_;
  uint64_t nextRecord_ = 0;
};

}  // namespace gumbit

#endif  // GUMBIT_FILES_STATE_FILE_H_
