/*
 * Builds message, control and record bytes for tests, and stands between the program and the
 * native platform so that a test can fail, delay or watch single calls. Most overrides run in the
 * same order: a hook, whose non-zero answer is returned at once, then the native call, then the
 * record of what happened. Opens fill the maps under mutex_, and the sync, remove, write and close
 * paths look names and paths up in them. File names and open messages are keyed by ownTable plus
 * the file number, because two threads with tables of their own can hold different files under one
 * number. Hooks run without mutex_ held, so they may call back into the platform.
 */
#include "test_util.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform_support/platform_support.h"
#include "run/run.h"

namespace gumbit::testing {
namespace {

// Cuts the text to width - 1 bytes and fills up with NULs, so the field ends in at least one NUL:
// "abcdef" in width 5 becomes "abcd" and a NUL, "ab" becomes "ab" and three.
std::string Field(std::string_view text, size_t width) {
  std::string field(text.substr(0, width - 1));
  field.resize(width, '\0');
  return field;
}

}  // namespace

TempDir::TempDir() : path_(support::MakeTempDirectory()) {}

TempDir::~TempDir() { support::RemoveTree(path_); }

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

// Binary mode keeps CR LF and NUL bytes as given on systems that translate line ends.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its failed state and the write then does nothing, so this
  // one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, just as an empty file does; use Exists to
// tell them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) { return support::EntryExists(path); }

void MakeDir(const std::string& path) { support::MakeDirectory(path); }

std::set<std::string> ListNames(const std::string& dir) {
  return support::NamesIn(dir);
}

void MakeReadOnly(const std::string& path) { support::MarkReadOnly(path); }

// The header is 36 + 36 + 72 + 20 + 26 = 190 bytes, so the body starts at offset 190 and an empty
// body gives 191 bytes in all. The date text has 19 characters and just fits its field with the
// closing NUL.
std::string MakeMessage(std::string_view from, std::string_view to,
                        std::string_view subject, std::string_view body) {
  std::string message = Field(from, 36) + Field(to, 36) + Field(subject, 72) +
                        Field("22 Dec 26  10:00:00", 20);
  message.append(26, '\0');
  message.append(body);
  message.push_back('\0');
  return message;
}

std::string MakeControl(const std::vector<std::string>& names,
                        const std::vector<std::string>& areas) {
  std::string text = "Gumbits\r\n";
  for (auto& name : names) text += name + "\r\n";
  text += "Areas\r\n";
  for (auto& area : areas) text += area + "\r\n";
  return text;
}

// Pads the name with spaces, not NULs, to 60 bytes and adds the number low byte first: 258 is
// stored as 02 01, and -2 as FE FF.
std::string MakeRecord(std::string_view name, int16_t lastNumber) {
  std::string record(name.substr(0, 60));
  record.resize(60, ' ');
  // Going through the unsigned type makes the shift below bring in zeros for negative numbers too.
  auto bits = static_cast<uint16_t>(lastNumber);
  record.push_back(static_cast<char>(bits & 0xFF));
  record.push_back(static_cast<char>(bits >> 8));
  return record;
}

namespace {
// The table of open files the calling thread uses: its own, once it has
// asked for one, else the one it shares with the walk (0).
thread_local std::thread::id ownTable;
}  // namespace

// Bytes the hook refuses reach neither console nor the journal; the later hook already sees them
// in console.
int TestPlatform::WriteConsole(std::string_view bytes) {
  if (beforeWriteConsole)
    if (int error = beforeWriteConsole(bytes)) return error;
  console.append(bytes);
  Note("console " + std::string(bytes));
  if (afterWriteConsole) afterWriteConsole(bytes);
  return 0;
}

int TestPlatform::DuplicateDirectory(int dir, int* copy) {
  int error = NativePlatform::DuplicateDirectory(dir, copy);
  // The copy takes over the recorded path, so that a sync or removal through it is journalled
  // under the same directory name. A copy with the same number already has its entry.
  if (error == 0 && *copy != dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto path = directories_.find(dir);
    if (path != directories_.end()) directories_[*copy] = path->second;
  }
  return error;
}

// Takes mutex_ itself, and the mutex is not recursive, so callers must have released it first.
void TestPlatform::Note(std::string line) {
  if (!keepJournal) return;
  std::lock_guard<std::mutex> lock(mutex_);
  journal.push_back(std::move(line));
}

std::string TestPlatform::DirectoryPathOf(int dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = directories_.find(dir);
  return found != directories_.end() ? found->second : ".";
}

int TestPlatform::SyncDirectory(int dir) {
  const std::string path = DirectoryPathOf(dir);
  if (beforeSyncDirectory)
    if (int error = beforeSyncDirectory(path)) return error;
  const int error = NativePlatform::SyncDirectory(dir);
  if (error == 0) Note("sync-dir " + path);
  return error;
}

// Results are ordered files first, then directories: with two files and one directory, the
// directory's result is at index 2.
bool TestPlatform::SyncTogether(const std::vector<int>& files,
                                const std::vector<int>& dirs,
                                std::vector<int>* results) {
  if (!syncTogether) return false;
  // Those the hooks fail keep their error; the rest are forced together as
  // the system would (or one by one where it cannot).
  results->assign(files.size() + dirs.size(), 0);
  // names has one entry per result, added before the hook can skip the item, so both share an
  // index. at maps each item really forced to that index: if the first of two files is failed by
  // its hook, at starts with 1 and forced[0] belongs to the second file.
  std::vector<std::string> names;
  std::vector<int> forcingFiles, forcingDirs;
  std::vector<size_t> at;
  for (size_t i = 0; i < files.size(); ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names.push_back("sync " + fileNames_[{ownTable, files[i]}]);
    }
    if (beforeSyncFile)
      if (int error = beforeSyncFile(files[i])) {
        (*results)[i] = error;
        continue;
      }
    forcingFiles.push_back(files[i]);
    at.push_back(i);
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string path = DirectoryPathOf(dirs[i]);
    names.push_back("sync-dir " + path);
    if (beforeSyncDirectory)
      if (int error = beforeSyncDirectory(path)) {
        (*results)[files.size() + i] = error;
        continue;
      }
    forcingDirs.push_back(dirs[i]);
    at.push_back(files.size() + i);
  }
  std::vector<int> forced;
  // The qualified calls bypass the overrides of this class; otherwise the hooks would run a second
  // time and each success would be journalled twice.
  if (!NativePlatform::SyncTogether(forcingFiles, forcingDirs, &forced)) {
    forced.clear();
    for (int file : forcingFiles) forced.push_back(NativePlatform::SyncFile(file));
    for (int dir : forcingDirs) forced.push_back(NativePlatform::SyncDirectory(dir));
  }
  for (size_t j = 0; j < at.size(); ++j) {
    (*results)[at[j]] = forced[j];
    if (forced[j] == 0) Note(names[at[j]]);
  }
  return true;
}

int TestPlatform::SyncFile(int file) {
  if (beforeSyncFile)
    if (int error = beforeSyncFile(file)) return error;
  const int error = NativePlatform::SyncFile(file);
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] may insert an empty name, so even this lookup changes the map and needs the lock.
    name = fileNames_[{ownTable, file}];
  }
  if (error == 0) Note("sync " + name);
  return error;
}

void TestPlatform::PlaceCursor(int row, int column) {
  screen.push_back("cursor " + std::to_string(row) + " " +
                   std::to_string(column));
}


int TestPlatform::OpenFile(int dir, const std::string& name, OpenMode mode,
                           int* file) {
  if (mode == OpenMode::kReadMessage && beforeOpenMessage)
    if (int error = beforeOpenMessage(name)) return error;
  const int error = NativePlatform::OpenFile(dir, name, mode, file);
  FileStatus status;
  // The inode is noted at the open because Close gets only the file number. Two opens of one
  // message, in one thread or two, count as 2.
  if (error == 0 && mode == OpenMode::kReadMessage &&
      NativePlatform::Status(*file, &status) == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    openMessages_[{ownTable, *file}] = status.inode;
    ++openInodes_[status.inode];
  }
  // Only files opened with another mode than the two reading ones count as writable, which
  // LockFile checks, and have a name for the journal.
  if (error == 0 && mode != OpenMode::kRead && mode != OpenMode::kReadMessage) {
    std::lock_guard<std::mutex> lock(mutex_);
    writableFiles_.insert(*file);
    fileNames_[{ownTable, *file}] = name;
  }
  return error;
}

size_t TestPlatform::OpenMessagesOf(uint64_t inode) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = openInodes_.find(inode);
  return it == openInodes_.end() ? 0 : it->second;
}

int TestPlatform::ReadAt(int file, char* buffer, size_t size, uint64_t offset,
                         size_t* got) {
  if (beforeRead)
    if (int error = beforeRead(file)) return error;
  // Shortens the request rather than failing it: with maxRead 16, a request for 100 bytes gets at
  // most 16, and the caller has to ask again for the rest.
  if (maxRead != 0 && size > maxRead) size = maxRead;
  return NativePlatform::ReadAt(file, buffer, size, offset, got);
}

int TestPlatform::ReadIfInMemory(int file, char* buffer, size_t size,
                                 uint64_t offset, size_t* got) {
  if (beforeRead)
    if (int error = beforeRead(file)) return error;
  // Tested before readsFromMemory, so with both set the read is refused. The hook has run by then
  // and counts the refused read too.
  if (readsWaitForDisk) return EWOULDBLOCK;
  if (maxRead != 0 && size > maxRead) size = maxRead;
  if (readsFromMemory)
    return NativePlatform::ReadAt(file, buffer, size, offset, got);
  return NativePlatform::ReadIfInMemory(file, buffer, size, offset, got);
}

int TestPlatform::OpenDirectory(const std::string& path, int* dir) {
  if (beforeOpenDirectory)
    if (int error = beforeOpenDirectory(path)) return error;
  int error = NativePlatform::OpenDirectory(path, dir);
  if (error == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    directories_[*dir] = path;
  }
  return error;
}

// A failed call leaves the status without meaning, so the hook sees successful ones only; the
// error passes through unchanged.
int TestPlatform::Adjusted(int error, FileStatus* status) {
  if (error == 0 && adjustStatus) adjustStatus(status);
  return error;
}

int TestPlatform::StatEntry(int dir, const std::string& name,
                            FileStatus* status) {
  if (beforeStatEntry) beforeStatEntry(name);
  return Adjusted(NativePlatform::StatEntry(dir, name, status), status);
}

int TestPlatform::StatTarget(int dir, const std::string& name,
                             FileStatus* status) {
  return Adjusted(NativePlatform::StatTarget(dir, name, status), status);
}

int TestPlatform::Status(int file, FileStatus* status) {
  return Adjusted(NativePlatform::Status(file, status), status);
}

int TestPlatform::DirectoryStatus(int dir, FileStatus* status) {
  return Adjusted(NativePlatform::DirectoryStatus(dir, status), status);
}

// A thread has to call this before it opens files: what it opened earlier stays recorded under the
// old key, and its Close would no longer find those entries. On failure ownTable is left alone and
// the thread goes on using the shared key.
int TestPlatform::UseOwnFileTable() {
  const int error = ownFileTables && !namesGoAtLastClose
                        ? NativePlatform::UseOwnFileTable()
                        : ENOSYS;
  if (error == 0) ownTable = std::this_thread::get_id();
  return error;
}

int TestPlatform::OpenFileLimit() {
  return openFileLimit > 0 ? openFileLimit : NativePlatform::OpenFileLimit();
}

// The records go before the native close. Once the number is free, another thread sharing the
// table may get it from an open at once, and erasing afterwards would remove the new file's
// records.
int TestPlatform::Close(int file) {
  std::pair<std::string, FileStatus> pending;
  bool deleting = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = deleteAtClose_.find(file);
    if (it != deleteAtClose_.end()) {
      pending = it->second;
      deleting = true;
      deleteAtClose_.erase(it);
    }
    writableFiles_.erase(file);
    fileNames_.erase({ownTable, file});
    auto message = openMessages_.find({ownTable, file});
    if (message != openMessages_.end()) {
      // The entry goes with the last open file, so the map holds only inodes open now.
      if (--openInodes_[message->second] == 0) openInodes_.erase(message->second);
      openMessages_.erase(message);
    }
  }
  int error = NativePlatform::Close(file);
  // The name goes now, if it is still the file that was deleted.
  if (deleting) {
    // The file is closed but its name still stands, so a test can put another file under that name
    // here; the inode comparison below then leaves the newcomer in place.
    if (beforeNameGoes) beforeNameGoes();
    FileStatus now;
    if (NativePlatform::StatEntry(kCurrentDirectory, pending.first, &now) == 0 &&
        now.inode == pending.second.inode)
      support::RemoveFile(pending.first);
  }
  return error;
}

int TestPlatform::LockCurrentDirectory(int* file) {
  if (beforeLock)
    if (int error = beforeLock()) return error;
  if (locksNeedWriting) return EBADF;
  return NativePlatform::LockCurrentDirectory(file);
}

int TestPlatform::LockFile(int file) {
  if (beforeFileLock)
    if (int error = beforeFileLock(file)) return error;
  if (locksNeedWriting) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writableFiles_.count(file) == 0) return EBADF;
  }
  int error = NativePlatform::LockFile(file);
  if (error == 0) lockedFile = file;
  return error;
}

int TestPlatform::ListDirectory(int dir, std::vector<DirEntry>* entries) {
  if (beforeListDirectory)
    if (int error = beforeListDirectory(dir)) return error;
  int error = NativePlatform::ListDirectory(dir, entries);
  // Runs after a failed listing too. A test can change the directory here, between its listing and
  // the use of the entries.
  if (afterListDirectory) afterListDirectory();
  return error;
}

int TestPlatform::RemoveHeldElsewhere(int dir, const std::string& name,
                                      uint64_t device, uint64_t inode,
                                      std::string* keptAs) {
  // Cleared before the hook, so a refused removal does not leave a name from an earlier call.
  keptAs->clear();
  if (beforeRemove)
    if (int error = beforeRemove(name)) return error;
  const int error =
      NativePlatform::RemoveHeldElsewhere(dir, name, device, inode, keptAs);
  if (error == 0) Note("remove " + DirectoryPathOf(dir) + "/" + name);
  return error;
}

int TestPlatform::RemoveOpen(int dir, const std::string& name, int file,
                             bool* nameAtClose, std::string* keptAs) {
  keptAs->clear();
  if (beforeRemove)
    if (int error = beforeRemove(name)) return error;
  if (!namesGoAtLastClose) {
    const int error =
        NativePlatform::RemoveOpen(dir, name, file, nameAtClose, keptAs);
    if (error == 0) Note("remove " + DirectoryPathOf(dir) + "/" + name);
    return error;
  }
  // The checks of a deletion now, the name's going at the close.
  FileStatus open, entry;
  // The name must still lead to the open file: an entry replaced since the open answers ENOENT, as
  // if the file had gone, and a read-only one EACCES.
  if (int error = NativePlatform::Status(file, &open)) return error;
  if (int error = NativePlatform::StatEntry(dir, name, &entry)) return error;
  if (entry.device != open.device || entry.inode != open.inode) return ENOENT;
  if (entry.readOnly) return EACCES;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string path = name;
  auto directory = directories_.find(dir);
  // Close has no directory handle and looks the name up from the current directory, so the
  // directory's path is joined on now: "a" and "1.MSG" give "a/1.MSG". A relative path therefore
  // needs the same current directory at the close.
  if (directory != directories_.end()) {
    path = directory->second;
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    path += name;
  }
  // The file number alone is enough as key, since UseOwnFileTable refuses while namesGoAtLastClose
  // is set and all threads share one table.
  deleteAtClose_[file] = {path, open};
  *nameAtClose = true;
  return 0;
}

#ifndef _WIN32
// The step is listed before the hook is asked, so removalSteps also shows refused ones. When the
// hook fails a step, make is not called and afterRemovalStep does not run.
int TestPlatform::Step(const RemovalStep& step,
                       const std::function<int()>& make) {
  removalSteps.push_back(step.step + " " + step.from +
                         (step.to.empty() ? "" : " " + step.to));
  if (beforeRemovalStep)
    if (int error = beforeRemovalStep(step)) return error;
  const int result = make();
  if (afterRemovalStep) afterRemovalStep(step, result);
  return result;
}

// The lambda names NativePlatform because a plain call would come back to this override without
// end. Its captures by reference hold, as Step calls it before returning.
int TestPlatform::RenameNoReplace(int dir, const std::string& from,
                                  const std::string& to) {
  return Step({"rename-noreplace", from, to},
              [&] { return NativePlatform::RenameNoReplace(dir, from, to); });
}

int TestPlatform::RenameEntry(int dir, const std::string& from,
                              const std::string& to) {
  return Step({"rename", from, to},
              [&] { return NativePlatform::RenameEntry(dir, from, to); });
}

int TestPlatform::LinkEntry(int dir, const std::string& from,
                            const std::string& to) {
  return Step({"link", from, to},
              [&] { return NativePlatform::LinkEntry(dir, from, to); });
}

int TestPlatform::UnlinkEntry(int dir, const std::string& name) {
  return Step({"unlink", name, ""},
              [&] { return NativePlatform::UnlinkEntry(dir, name); });
}
#endif

int TestPlatform::UsableProcessors() {
  return processors > 0 ? processors : NativePlatform::UsableProcessors();
}

int TestPlatform::WriteAt(int file, std::string_view bytes, uint64_t offset,
                          size_t* written) {
  if (beforeWrite)
    if (int error = beforeWrite(bytes)) {
      *written = 0;
      return error;
    }
  const int error = NativePlatform::WriteAt(file, bytes, offset, written);
  // Journals what was really written, also after an error: if 5 bytes of "abcdefgh" went out, the
  // line ends in "abcde".
  if (keepJournal) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      name = fileNames_[{ownTable, file}];
    }
    Note("write " + name + " " + std::string(bytes.substr(0, *written)));
  }
  return error;
}

// The current directory belongs to the whole process, so two runs must not overlap on different
// threads. The old one is restored before returning, which also lets a temporary directory be
// removed afterwards.
int RunIn(const std::string& dir, std::string_view tail,
          TestPlatform& platform) {
  const std::string previous = support::CurrentDirectory();
  support::ChangeDirectory(dir);
  int code = Run(tail, platform);
  support::ChangeDirectory(previous);
  return code;
}

// Works in two passes, line ends first, because the stamp's shape ends in "\n" and would not match
// a raw LF CR tail reliably. A lone LF and a CR LF are copied as they are.
std::string Readable(std::string_view console) {
  std::string text(console);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\r') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  // "MM-DD-YYYY HH:MM:SS\n": digits where the shape has 9, the rest exact.
  const std::string shape = "99-99-9999 99:99:99\n";
  std::string masked;
  for (size_t i = 0; i < out.size();) {
    // The length is tested first, so the comparison cannot run past the end. "12-22-2026
    // 10:00:00\n" matches all 20 characters and is skipped whole; on a mismatch just one character
    // is copied and the search goes on from the next.
    bool stamp = out.size() - i >= shape.size();
    for (size_t j = 0; stamp && j < shape.size(); ++j) {
      char c = out[i + j];
      stamp = shape[j] == '9' ? (c >= '0' && c <= '9') : c == shape[j];
    }
    if (stamp) {
      masked += "<stamp>\n";
      i += shape.size();
    } else {
      masked += out[i++];
    }
  }
  return masked;
}

// The child is a separate process with the native platform, so the hooks, the set clock and the
// journal of a TestPlatform have no effect on it.
ChildResult RunBinary(const std::string& dir,
                      const std::vector<std::string>& args) {
  return support::RunChild(GUMBIT_BINARY, dir, args);
}

}  // namespace gumbit::testing
