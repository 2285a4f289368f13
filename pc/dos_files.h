// The DOS file services of the machine, answered against a folder of the
// host's (the file root). The one place where host errors become DOS error
// numbers, and where a file is written crash-safe: a create writes a new
// file beside the target without a name where the file system allows it
// (else under a temporary name), and the close flushes it to disk and puts
// it in place in one rename, so a failure at any step, or the end of the
// process, leaves an earlier file of that name exactly as it was.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pc {

// The error numbers the services answer with.
namespace dos_error {
inline constexpr std::uint16_t kPathNotFound = 3;    // no such folder, a name too long
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;    // permissions, read-only, a folder of that name
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kWriteFault = 29;     // any other failure
inline constexpr std::uint16_t kDiskWriteError = 101;  // disk full, quota, file too large
}  // namespace dos_error

// The DOS number for a host errno.
std::uint16_t DosErrorOf(int hostErrno);

// For a process that ends at once (a fatal signal): removes every name a new
// file has before it is in place, in every machine. Async-signal-safe; an
// unnamed new file goes with the process by itself.
void AbandonUnfinishedSaves();

class DosFiles {
 public:
  // DOS's default of FILES=20; handles 0-4 are the standard devices.
  static constexpr int kHandles = 20;
  static constexpr int kFirstFileHandle = 5;

  struct Result {
    bool ok;
    std::uint16_t value;  // the handle or byte count, or the DOS error number
  };

  DosFiles();
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  void SetRoot(std::filesystem::path root) { root_ = std::move(root); }
  const std::filesystem::path& Root() const { return root_; }

  // Creates (or replaces, at close) a file; the name is code page 437, with
  // '\' or '/' between folders, relative to the root. A drive, an absolute
  // name or ".." cannot leave the root: path not found.
  Result Create(std::string_view cp437Name);
  // As Create, for a name nothing has yet: where something has it at the
  // create, or takes it before the close, that step fails (LastErrno() is
  // EEXIST) and nothing is replaced.
  Result CreateNew(std::string_view cp437Name);
  Result Write(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count);
  // Flushes a file to disk (DOS's commit).
  Result Commit(std::uint16_t handle);
  // Flushes, closes and puts the new file in place.
  Result Close(std::uint16_t handle);
  // The program has ended: files still open are dropped, their temporaries
  // removed, the targets untouched.
  void AbandonAll();

  // The last failure in the host's words, "cannot create NAME: reason", in
  // code page 437 like the name.
  const std::string& LastFailure() const { return lastFailure_; }
  // The name the last failure was about, as the program gave it, and the
  // host's errno.
  const std::string& LastFailedName() const { return lastFailedName_; }
  int LastErrno() const { return lastErrno_; }

  // A faulty disk for tests: the next step of this kind fails with errno.
  // Unnamed is the create of a file without a name (refused: the named
  // temporary is taken instead); Link puts an unnamed file in place; Mode
  // gives the new file the bits of the one it replaces; Folder flushes the
  // folder once the new name is in it.
  enum class Step { Create, Write, Flush, Close, Rename, Unnamed, Link, Mode, Folder };
  void FailNext(Step step, int hostErrno);

 private:
  struct OpenFile {
    int fd = -1;
    bool failed = false;   // a write or flush failed: the temporary is gone already
    bool unnamed = false;  // no name until the close links it in
    bool replaces = false; // something had the target's name at the create
    bool mayReplace = true;  // false: a name taken meanwhile fails the close
    std::filesystem::path target, temporary;  // temporary: the named one, if any
    int pending = -1;      // the temporary's slot among the names to abandon
    std::string name;      // as the program gave it, for messages
  };
  std::filesystem::path root_ = ".";
  std::array<OpenFile, kHandles> open_{};
  std::string lastFailure_, lastFailedName_;
  int lastErrno_ = 0;
  std::array<int, 9> injected_{};  // errno per Step, 0 for none

  OpenFile* Find(std::uint16_t handle);
  int Injected(Step step);
  int Flush(int fd, Step step = Step::Flush);
  int FlushFolder(const std::filesystem::path& folder);
  bool OpenUnnamed(OpenFile& f, const std::filesystem::path& folder);
  int OpenNamed(OpenFile& f, const std::filesystem::path& folder);
  int PutInPlace(OpenFile& f, std::string_view& verb);
  Result Open(std::string_view cp437Name, bool mayReplace);
  Result Fail(std::string_view verb, const std::string& name, int hostErrno);
  // Closes and removes the temporary; the handle stays open, failed.
  Result Break(OpenFile& f, std::string_view verb, int hostErrno);
  void Drop(OpenFile& f);
};

}  // namespace pc
