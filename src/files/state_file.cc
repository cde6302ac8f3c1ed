#include "files/state_file.h"

#include <algorithm>

#include "text/text.h"

namespace gumbit {

SavedStates::SavedStates(std::vector<StateRecord> records) {
  names_.reserve(records.size());
  numbers_.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    names_.push_back(WithoutBlanksOrControlCodes(records[i].areaName));
    numbers_.push_back(records[i].lastNumber);
    byUpperName_[UpperCase(names_.back())].push_back(i);
    firstExact_.emplace(names_.back(), i);
  }
}

std::optional<int16_t> SavedStates::LookupLastNumber(
    std::string_view areaPath) const {
  // Every case-blind match overwrites the result; the first exact match
  // ends the search.
  std::string key = UpperCase(TrimRight(TrimLeft(areaPath)));
  auto matches = byUpperName_.find(key);
  if (matches == byUpperName_.end()) return std::nullopt;
  size_t limit = names_.size();
  auto exact = firstExact_.find(std::string(areaPath));
  if (exact != firstExact_.end()) limit = exact->second + 1;
  const std::vector<size_t>& slots = matches->second;
  auto end = std::lower_bound(slots.begin(), slots.end(), limit);
  if (end == slots.begin()) return std::nullopt;
  return numbers_[*(end - 1)];
}

std::string EncodeStateRecord(std::string_view areaPath, int16_t lastNumber) {
  std::string record(areaPath.substr(0, kAreaNameSize));
  record.resize(kAreaNameSize, ' ');
  auto bits = static_cast<uint16_t>(lastNumber);
  record.push_back(static_cast<char>(bits & 0xFF));
  record.push_back(static_cast<char>(bits >> 8));
  return record;
}

std::vector<StateRecord> DecodeStateRecords(std::string_view bytes) {
  std::vector<StateRecord> records;
  for (size_t at = 0; at < bytes.size(); at += kRecordSize) {
    std::string record(bytes.substr(at, kRecordSize));
    record.resize(kRecordSize, '\0');
    auto low = static_cast<unsigned char>(record[kAreaNameSize]);
    auto high = static_cast<unsigned char>(record[kAreaNameSize + 1]);
    records.push_back(StateRecord{
        record.substr(0, kAreaNameSize),
        static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)))});
  }
  return records;
}

SavedStates LoadSavedStates(Platform& platform) {
  FileHandle file =
      OpenForRecordsOrStop(platform, kStateFileName, sites::kOpenStateForLoad);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    size_t got = file.ReadOrStop(buffer, sizeof buffer, bytes.size(),
                                 sites::kReadStateFile);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  file.CloseOrStop(sites::kReadStateFile);
  return SavedStates(DecodeStateRecords(bytes));
}

StateWriter::StateWriter(Platform& platform)
    : file_(OpenForRecordsOrStop(platform, kStateFileName,
                                 sites::kOpenStateForWrite)) {}

void StateWriter::SaveAreaState(std::string_view areaPath, int16_t lastNumber) {
  if (!file_.writable())
    StopRun(StopCode::kPathFileAccessError, sites::kWriteStateRecord,
            Described(file_.path(),
                      "the file could be opened for reading only "
                      "(read-only, or no write permission)"));
  file_.WriteOrStop(EncodeStateRecord(areaPath, lastNumber),
                    nextRecord_ * kRecordSize, sites::kWriteStateRecord);
  ++nextRecord_;
}

void StateWriter::Close() { file_.CloseOrStop(sites::kCloseStateFile); }

}  // namespace gumbit
