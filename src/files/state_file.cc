#include "files/state_file.h"

#include <algorithm>
#include <cstring>

#include "files/control_file.h"
#include "text/text.h"

namespace gumbit {

namespace {

// Bytes read at a time: whole records, a few thousand of them.
constexpr size_t kLoadChunk = kRecordSize * 4096;

// A byte a loaded name keeps: padding, and blanks or tabs inside the path,
// all go.
bool KeptInName(char c) {
  return !IsBlankOrControlCode(static_cast<unsigned char>(c));
}

// Whether any byte of `bytes` is KeptInName, eight at a time:
// adding 0x5F sets the top bit of a byte above 32 that is below 128, the
// or sets it for the bytes from 128 on. (A carry out of such a byte can
// only disturb a later byte of a word that answers yes anyway.)
bool AnyByteAboveBlank(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (((word + kOnes * 0x5F) | word) & (kOnes * 0x80)) return true;
  }
  for (; i < bytes.size(); ++i)
    if (KeptInName(bytes[i])) return true;
  return false;
}

// What the lookup compares loaded names with, upper-cased as they are.
std::string LookupKey(std::string_view areaPath) {
  return UpperCase(TrimRight(TrimLeft(areaPath)));
}

}  // namespace

SavedStates::SavedStates(const std::vector<std::string>& areaPaths) {
  for (const std::string& path : areaPaths) {
    if (IsBlankArea(path) || byPath_.count(path) != 0) continue;
    byPath_.emplace(path, answers_.size());
    std::string key = LookupKey(path);
    if (key.size() <= kAreaNameSize) keyLength_[key.size()] = true;
    byKey_[key].push_back(answers_.size());
    answers_.push_back(Answer{path, std::nullopt, false});
  }
}

void SavedStates::Add(std::string_view areaName, int16_t lastNumber) {
  ++records_;
  // Most records of a stray or damaged file match no key at all, and most
  // do not even have a key's length: counting the bytes the name keeps is
  // enough to pass over them, and a name of blanks and zeros (a sparse or
  // blank stretch of the file) is told by whole words at a time.
  if (!AnyByteAboveBlank(areaName)) return;
  size_t length = 0;
  for (char c : areaName) length += KeptInName(c) ? 1 : 0;
  if (length > kAreaNameSize || !keyLength_[length]) return;
  name_.clear();
  for (char c : areaName)
    if (KeptInName(c)) name_.push_back(c);
  auto hits = byKey_.find(UpperCase(name_));
  if (hits == byKey_.end()) return;
  // Every case-blind match overwrites the answer, up to and including the
  // first exact match. (An exact match is a case-blind one as well: a
  // loaded name has no blanks to trim.)
  for (size_t index : hits->second) {
    Answer& answer = answers_[index];
    if (answer.settled) continue;
    answer.lastNumber = lastNumber;
    if (name_ == answer.path) answer.settled = true;
  }
}

std::optional<int16_t> SavedStates::LookupLastNumber(
    std::string_view areaPath) const {
  auto found = byPath_.find(std::string(areaPath));
  if (found == byPath_.end()) return std::nullopt;
  return answers_[found->second].lastNumber;
}

RecordRecall RecallOfRecord(std::string_view areaPath) {
  const std::string key = LookupKey(areaPath);
  std::string loaded;
  for (char c : areaPath.substr(0, kAreaNameSize))
    if (KeptInName(c)) loaded.push_back(c);
  if (UpperCase(loaded) == key) return RecordRecall::kFound;
  for (char c : key)
    if (!KeptInName(c))
      return c == ' ' ? RecordRecall::kBlank : RecordRecall::kControlCode;
  return RecordRecall::kTooLong;
}

std::string EncodeStateRecord(std::string_view areaPath, int16_t lastNumber) {
  std::string record(areaPath.substr(0, kAreaNameSize));
  record.resize(kAreaNameSize, ' ');
  auto bits = static_cast<uint16_t>(lastNumber);
  record.push_back(static_cast<char>(bits & 0xFF));
  record.push_back(static_cast<char>(bits >> 8));
  return record;
}

SavedStates LoadSavedStates(Platform& platform,
                            const std::vector<std::string>& areaPaths) {
  SavedStates saved(areaPaths);
  FileHandle file =
      OpenForRecordsOrStop(platform, kStateFileName, sites::kOpenStateForLoad);
  std::vector<char> buffer(kLoadChunk);
  size_t kept = 0;  // bytes of a record that a short read cut
  uint64_t offset = 0;
  auto take = [&saved](const char* record) {
    auto low = static_cast<unsigned char>(record[kAreaNameSize]);
    auto high = static_cast<unsigned char>(record[kAreaNameSize + 1]);
    saved.Add(std::string_view(record, kAreaNameSize),
              static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8))));
  };
  for (;;) {
    size_t got = file.ReadOrStop(buffer.data() + kept, buffer.size() - kept,
                                 offset, sites::kReadStateFile);
    if (got == 0) break;
    offset += got;
    const size_t size = kept + got;
    size_t at = 0;
    for (; size - at >= kRecordSize; at += kRecordSize) take(buffer.data() + at);
    kept = size - at;
    std::copy(buffer.data() + at, buffer.data() + size, buffer.data());
  }
  if (kept > 0) {
    // A last record that the end of the file cuts short: zero bytes for the
    // missing ones.
    std::fill(buffer.data() + kept, buffer.data() + kRecordSize, '\0');
    take(buffer.data());
  }
  file.CloseOrStop(sites::kReadStateFile);
  return saved;
}

StateWriter::StateWriter(Platform& platform)
    : file_(OpenForRecordsOrStop(platform, kStateFileName,
                                 sites::kOpenStateForWrite)) {}

void StateWriter::StopUnlessWritable() const {
  if (!file_.writable())
    StopRun(StopCode::kPathFileAccessError, sites::kWriteStateRecord,
            Described(file_.path(),
                      "the file could be opened for reading only "
                      "(read-only, or no write permission)"));
}

void StateWriter::SaveAreaState(std::string_view areaPath, int16_t lastNumber) {
  StopUnlessWritable();
  file_.WriteOrStop(EncodeStateRecord(areaPath, lastNumber),
                    nextRecord_ * kRecordSize, sites::kWriteStateRecord);
  ++nextRecord_;
}

void StateWriter::Sync() {
  if (nextRecord_ > 0) file_.SyncOrStop(sites::kCloseStateFile);
}

void StateWriter::Close() { file_.CloseOrStop(sites::kCloseStateFile); }

}  // namespace gumbit
