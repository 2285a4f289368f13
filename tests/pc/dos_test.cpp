// The machine's DOS file services against a real folder: the bytes land,
// a replaced file is never half-written, and every failure answers with its
// DOS number and leaves the folder as it was; both where a new file is
// written without a name and where it takes a named temporary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/pc.h"

namespace {

namespace fs = std::filesystem;
using Step = pc::DosFiles::Step;

// How a new file is written until it is in place.
enum class Way { Unnamed, Named };
std::string NameOf(Way w) { return w == Way::Unnamed ? "Unnamed" : "Named"; }
void PrintTo(Way w, std::ostream* os) { *os << NameOf(w); }

class DosFiles : public ::testing::Test {
 protected:
  DosFiles() {
    std::string tmpl = (fs::temp_directory_path() / "vorlisk-dos-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    host_ = std::make_unique<host::HeadlessHost>(host::HeadlessHost::Options{.fileRoot = root_});
  }
  ~DosFiles() override { fs::remove_all(root_); }

  pc::Machine& M() { return host_->Machine(); }

  // Whether this folder's file system has files without a name.
  bool UnnamedHere() {
#ifdef O_TMPFILE
    const int fd = ::open(root_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#else
    return false;
#endif
  }

  pc::Regs Dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, const void* ptr = nullptr) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.farPtr = ptr;
    M().Int(0x21, r);
    return r;
  }
  // The named way is taken where the unnamed one is refused.
  pc::Regs Create(const std::string& name) {
    if (way_ == Way::Named) M().Files().FailNext(Step::Unnamed, EOPNOTSUPP);
    return Dos(0x3C00, 0, 0, name.c_str());
  }
  pc::Regs Commit(std::uint16_t handle) { return Dos(0x6800, handle); }
  pc::Regs Write(std::uint16_t handle, const std::string& data) {
    return Dos(0x4000, handle, static_cast<std::uint16_t>(data.size()), data.data());
  }
  pc::Regs Close(std::uint16_t handle) { return Dos(0x3E00, handle); }

  // Creates, writes and closes; the error of the first step that fails, or 0.
  int Save(const std::string& name, const std::string& data) {
    const pc::Regs c = Create(name);
    if (c.cf) return c.ax;
    const pc::Regs w = Write(c.ax, data);
    if (w.cf) return w.ax;
    const pc::Regs k = Close(c.ax);
    return k.cf ? k.ax : 0;
  }

  std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Put(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
  std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(root_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode;
  }

  fs::path root_;
  std::unique_ptr<host::HeadlessHost> host_;
  Way way_ = Way::Unnamed;
};

// The same over both ways.
class DosFilesBothWays : public DosFiles, public ::testing::WithParamInterface<Way> {
 protected:
  DosFilesBothWays() { way_ = GetParam(); }
  void SetUp() override {
    if (way_ == Way::Unnamed && !UnnamedHere()) GTEST_SKIP() << "no files without a name on " << root_;
  }
};

INSTANTIATE_TEST_SUITE_P(Pc, DosFilesBothWays, ::testing::Values(Way::Unnamed, Way::Named),
                         [](const auto& p) { return NameOf(p.param); });

TEST_F(DosFiles, WritesTheBytesUnderTheNameGiven) {
  EXPECT_EQ(Save("XX-QUOR.APP", std::string("a\r\nb\x1A\xFE", 6)), 0);
  EXPECT_EQ(Slurp(root_ / "XX-QUOR.APP"), std::string("a\r\nb\x1A\xFE", 6));
  EXPECT_EQ(Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "no temporary left";
}

TEST_F(DosFiles, CodePageNamesBecomeUtf8FileNames) {
  EXPECT_EQ(Save("\x82t\x82-QUOR.APP", "x"), 0);
  EXPECT_TRUE(fs::exists(root_ / "\xC3\xA9t\xC3\xA9-QUOR.APP"));
}

TEST_F(DosFiles, ReplacesAnEarlierFileOnlyWhenClosed) {
  Put(root_ / "AB-QUOR.APP", "earlier");
  ::chmod((root_ / "AB-QUOR.APP").c_str(), 0640);
  const pc::Regs c = Create("AB-QUOR.APP");
  ASSERT_FALSE(c.cf);
  Write(c.ax, "new");
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "earlier") << "untouched while the new one is written";
  EXPECT_FALSE(Close(c.ax).cf);
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "new");
  struct stat st {};
  ::stat((root_ / "AB-QUOR.APP").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(Names().size(), 1u);
}

struct FailureCase {
  const char* name;
  std::string fileName;
  Step step;
  int hostErrno;  // injected at that step; 0: the condition is real
  int dosError;
  const char* verb;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class DosFileFailures : public DosFiles, public ::testing::WithParamInterface<std::tuple<FailureCase, Way>> {
 protected:
  DosFileFailures() { way_ = std::get<1>(GetParam()); }
};

TEST_P(DosFileFailures, AnswerTheirNumberAndLeaveTheEarlierFile) {
  const FailureCase& c = std::get<0>(GetParam());
  Put(root_ / "AB-QUOR.APP", "earlier");
  fs::create_directory(root_ / "FOLDER.APP");
  if (c.hostErrno != 0) M().Files().FailNext(c.step, c.hostErrno);
  EXPECT_EQ(Save(c.fileName, "new contents"), c.dosError);
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "earlier");
  EXPECT_EQ(Names(), (std::vector<std::string>{"AB-QUOR.APP", "FOLDER.APP"})) << "no temporary left";
  EXPECT_EQ(M().FileFailure().rfind(std::string("cannot ") + c.verb + " " + c.fileName + ": ", 0), 0u)
      << M().FileFailure();
}

INSTANTIATE_TEST_SUITE_P(
    Pc, DosFileFailures,
    ::testing::Combine(::testing::Values(
        FailureCase{"NoSuchFolder", "NOPE\\AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"AFolderOfThatName", "FOLDER.APP", Step::Create, 0, 5, "create"},
        FailureCase{"UpOutOfTheRoot", "..\\AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"ADrive", "C:AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"FromTheTop", "\\AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"NameTooLong", std::string(300, 'N'), Step::Create, 0, 3, "create"},
        FailureCase{"ReadOnlyFolder", "AB-QUOR.APP", Step::Create, EROFS, 5, "create"},
        FailureCase{"NoPermission", "AB-QUOR.APP", Step::Create, EACCES, 5, "create"},
        FailureCase{"NoHandleLeft", "AB-QUOR.APP", Step::Create, EMFILE, 4, "create"},
        FailureCase{"ModeRefused", "AB-QUOR.APP", Step::Mode, EPERM, 5, "create"},
        FailureCase{"DiskFull", "AB-QUOR.APP", Step::Write, ENOSPC, 101, "write"},
        FailureCase{"QuotaExceeded", "AB-QUOR.APP", Step::Write, EDQUOT, 101, "write"},
        FailureCase{"FileTooLarge", "AB-QUOR.APP", Step::Write, EFBIG, 101, "write"},
        FailureCase{"DiskFullOnFlush", "AB-QUOR.APP", Step::Flush, ENOSPC, 101, "flush"},
        FailureCase{"InputOutputErrorOnClose", "AB-QUOR.APP", Step::Close, EIO, 29, "close"},
        FailureCase{"RenameRefused", "AB-QUOR.APP", Step::Rename, EXDEV, 29, "replace"}),
    ::testing::Values(Way::Unnamed, Way::Named)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + NameOf(std::get<1>(p.param)); });

TEST_F(DosFiles, TwentyHandlesAreAllThereIs) {
  std::vector<std::uint16_t> handles;
  for (int i = 0; i < 15; ++i) {
    const pc::Regs r = Create("F" + std::to_string(i));
    ASSERT_FALSE(r.cf) << i;
    EXPECT_GE(r.ax, 5);
    handles.push_back(r.ax);
  }
  const pc::Regs r = Create("ONE.MORE");
  EXPECT_TRUE(r.cf);
  EXPECT_EQ(r.ax, 4);
  for (auto h : handles) EXPECT_FALSE(Close(h).cf);
  EXPECT_EQ(Names().size(), 15u);
}

TEST_F(DosFiles, WritesAfterAFailureFailAndCloseFreesTheHandle) {
  const pc::Regs c = Create("AB-QUOR.APP");
  M().Files().FailNext(Step::Write, ENOSPC);
  EXPECT_EQ(Write(c.ax, "x").ax, 101);
  EXPECT_TRUE(Write(c.ax, "y").cf);
  EXPECT_FALSE(Close(c.ax).cf);
  EXPECT_TRUE(Close(c.ax).cf) << "closed once";
  EXPECT_TRUE(Names().empty());
}

TEST_F(DosFiles, AProgramEndingWithAFileOpenLeavesNoTrace) {
  Put(root_ / "AB-QUOR.APP", "earlier");
  const int code = pc::RunProgram(M(), [&] {
    const pc::Regs c = Create("AB-QUOR.APP");
    Write(c.ax, "half");
    Dos(0x4C05);  // ends the program with its code
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(Names(), std::vector<std::string>{"AB-QUOR.APP"});
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "earlier");
}

TEST_F(DosFiles, StandardErrorIsKeptForTheHost) {
  const std::string line = "Runtime error 5\r\n";
  EXPECT_EQ(Write(2, line).ax, line.size());
  EXPECT_EQ(M().StandardError(), line);
  EXPECT_TRUE(Write(9, "x").cf) << "a handle never opened";
}


TEST_P(DosFilesBothWays, TheNewFileHasNoNameButTheTargetsUntilItIsInPlace) {
  Put(root_ / "AB-QUOR.APP", "earlier");
  const pc::Regs c = Create("AB-QUOR.APP");
  ASSERT_FALSE(c.cf);
  Write(c.ax, "new");
  const std::vector<std::string> names = Names();
  if (way_ == Way::Unnamed) {
    EXPECT_EQ(names, std::vector<std::string>{"AB-QUOR.APP"}) << "nothing for an ending to leave behind";
  } else {
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".vorlisk2-", 0), 0u) << names[0];
  }
  EXPECT_FALSE(Close(c.ax).cf);
  EXPECT_EQ(Names(), std::vector<std::string>{"AB-QUOR.APP"});
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "new");
  EXPECT_FALSE(Close(Create("NEW.APP").ax).cf) << "a file with no earlier one";
  EXPECT_EQ(Names(), (std::vector<std::string>{"AB-QUOR.APP", "NEW.APP"}));
}

// What a signal handler calls before the process ends: the names new files
// have before they are in place go, in every machine; the earlier files and
// the files already saved stay. Many saves first, so a name left noted
// after its save would show as one missed now.
TEST_P(DosFilesBothWays, AnEndingAtOnceRemovesWhatUnfinishedSavesHaveNamed) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Save(i % 2 ? "AB-QUOR.APP" : "CD-QUOR.APP", "saved"), 0) << i;
  Put(root_ / "AB-QUOR.APP", "earlier");
  host::HeadlessHost other(host::HeadlessHost::Options{.fileRoot = root_});
  const pc::Regs a = Create("AB-QUOR.APP");
  const pc::Regs b = Create("EF-QUOR.APP");
  Write(a.ax, "new");
  Write(b.ax, "new");
  if (way_ == Way::Named) other.Machine().Files().FailNext(Step::Unnamed, EOPNOTSUPP);
  const auto c = other.Machine().Files().Create("GH-QUOR.APP");
  ASSERT_TRUE(a.cf == false && b.cf == false && c.ok);
  pc::AbandonUnfinishedSaves();
  EXPECT_EQ(Names(), (std::vector<std::string>{"AB-QUOR.APP", "CD-QUOR.APP"}));
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "earlier");
  EXPECT_EQ(Slurp(root_ / "CD-QUOR.APP"), "saved");
}

// A replaced file keeps the read and write bits of a plain earlier file and
// nothing else; through a link, or where nothing was, the new file is
// plain, 0666 less the umask.
struct ModeCase {
  const char* name;
  mode_t umask;
  std::function<void(const fs::path& target, const fs::path& elsewhere)> before;
  mode_t mode;  // of the saved file, with its type
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class ReplacedFileMode : public DosFiles, public ::testing::WithParamInterface<std::tuple<ModeCase, Way>> {
 protected:
  ReplacedFileMode() { way_ = std::get<1>(GetParam()); }
};

TEST_P(ReplacedFileMode, ComesOnlyFromAPlainEarlierFile) {
  const ModeCase& c = std::get<0>(GetParam());
#ifdef __EMSCRIPTEN__
  // The page's file system takes no umask: nobody else shares the folder.
  if (c.umask != 022) GTEST_SKIP() << "no umask in the page's file system";
#endif
  const fs::path target = root_ / "AB-QUOR.APP", program = root_ / "program";
  Put(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 04755);
  c.before(target, program);
  const mode_t oldMask = ::umask(c.umask);
  const int error = Save("AB-QUOR.APP", "new");
  ::umask(oldMask);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(ModeOf(target), c.mode) << std::oct << ModeOf(target);
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_EQ(ModeOf(program), S_IFREG | 04755) << "what a link pointed at is untouched";
  EXPECT_EQ(Slurp(program), "#!/bin/sh\n");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(
    Pc, ReplacedFileMode,
    ::testing::Combine(
        ::testing::Values(
            ModeCase{"NoEarlierFile", 022, [](const fs::path&, const fs::path&) {}, S_IFREG | 0644},
            ModeCase{"NoEarlierFileATighterUmask", 077, [](const fs::path&, const fs::path&) {}, S_IFREG | 0600},
            ModeCase{"APlainFile", 022,
                     [](const fs::path& file, const fs::path&) {
                       std::ofstream(file) << "earlier";
                       ::chmod(file.c_str(), 0640);
                     },
                     S_IFREG | 0640},
            ModeCase{"APlainFileWritableByAll", 077,
                     [](const fs::path& file, const fs::path&) {
                       std::ofstream(file) << "earlier";
                       ::chmod(file.c_str(), 0666);
                     },
                     S_IFREG | 0666},
            ModeCase{"AnExecutableFile", 022,
                     [](const fs::path& file, const fs::path&) {
                       std::ofstream(file) << "earlier";
                       ::chmod(file.c_str(), 04755);
                     },
                     S_IFREG | 0644},
            ModeCase{"ALinkToASetuidProgram", 022,
                     [](const fs::path& file, const fs::path& program) { fs::create_symlink(program, file); },
                     S_IFREG | 0644},
            ModeCase{"ALinkToTheNullDevice", 022,
                     [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/null", file); }, S_IFREG | 0644},
            ModeCase{"ALinkToNothing", 022,
                     [](const fs::path& file, const fs::path&) { fs::create_symlink("nothing", file); }, S_IFREG | 0644}),
        ::testing::Values(Way::Unnamed, Way::Named)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + NameOf(std::get<1>(p.param)); });

// A flush that is interrupted is tried again; a file system with nothing
// to flush says so, and the save goes on.
struct FlushCase {
  const char* name;
  bool commit;  // at DOS's commit, else at the close
  int hostErrno;
  Step step = Step::Flush;  // or the folder's, after the rename
  friend void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }
};

class FlushAnswers : public DosFiles, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FlushAnswers, ThatAreNoFailureSaveTheFile) {
  const FlushCase& c = GetParam();
  Put(root_ / "AB-QUOR.APP", "earlier");
  const pc::Regs h = Create("AB-QUOR.APP");
  Write(h.ax, "new");
  M().Files().FailNext(c.step, c.hostErrno);
  if (c.commit) {
    EXPECT_FALSE(Commit(h.ax).cf) << M().FileFailure();
  }
  EXPECT_FALSE(Close(h.ax).cf) << M().FileFailure();
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"AB-QUOR.APP"});
}

INSTANTIATE_TEST_SUITE_P(Pc, FlushAnswers,
                         ::testing::Values(FlushCase{"InterruptedAtCommit", true, EINTR},
                                           FlushCase{"InterruptedAtClose", false, EINTR},
                                           FlushCase{"NothingToFlushAtCommit", true, EINVAL},
                                           FlushCase{"NothingToFlushAtClose", false, EINVAL},
                                           FlushCase{"NoFlushOnThisFileSystem", false, ENOTSUP},
                                           FlushCase{"FolderInterrupted", false, EINTR, Step::Folder},
                                           FlushCase{"FolderHasNothingToFlush", false, EINVAL, Step::Folder},
                                           FlushCase{"FolderOnAFileSystemWithoutFlush", false, ENOTSUP, Step::Folder},
                                           FlushCase{"FolderFlushNotSupported", false, EOPNOTSUPP, Step::Folder}),
                         [](const auto& p) { return std::string(p.param.name); });

// The folder's flush after the rename is the last step of a save (in the
// page, the one that stores the new name): when it fails, so does the
// close, with its number. The new file is in place by then, whole.
struct FolderFlushCase {
  const char* name;
  int hostErrno;
  int dosError;
  friend void PrintTo(const FolderFlushCase& c, std::ostream* os) { *os << c.name; }
};

class FolderFlushFailures : public DosFiles,
                            public ::testing::WithParamInterface<std::tuple<FolderFlushCase, Way>> {
 protected:
  FolderFlushFailures() { way_ = std::get<1>(GetParam()); }
};

TEST_P(FolderFlushFailures, FailTheClose) {
  const FolderFlushCase& c = std::get<0>(GetParam());
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "a new file");
    fs::remove(root_ / "AB-QUOR.APP");
    if (earlier) Put(root_ / "AB-QUOR.APP", "earlier");
    const pc::Regs h = Create("AB-QUOR.APP");
    ASSERT_FALSE(h.cf);
    Write(h.ax, "new");
    M().Files().FailNext(Step::Folder, c.hostErrno);
    const pc::Regs k = Close(h.ax);
    EXPECT_TRUE(k.cf);
    EXPECT_EQ(k.ax, c.dosError);
    EXPECT_EQ(M().FileFailure().rfind("cannot flush the folder of AB-QUOR.APP: ", 0), 0u) << M().FileFailure();
    EXPECT_EQ(Names(), std::vector<std::string>{"AB-QUOR.APP"}) << "no temporary left";
    EXPECT_TRUE(Close(h.ax).cf) << "the handle is closed all the same";
    EXPECT_EQ(Save("CD-QUOR.APP", "next"), 0) << "the next save has no failure waiting";
    fs::remove(root_ / "CD-QUOR.APP");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pc, FolderFlushFailures,
    ::testing::Combine(::testing::Values(FolderFlushCase{"InputOutputError", EIO, 29},
                                         FolderFlushCase{"StorageFull", ENOSPC, 101},
                                         FolderFlushCase{"StorageRefused", EACCES, 5}),
                       ::testing::Values(Way::Unnamed, Way::Named)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + NameOf(std::get<1>(p.param)); });

// A create that never replaces: a name that is there, or is taken while
// the new file is written, fails it with EEXIST and stays as it was.
TEST_P(DosFilesBothWays, CreateNewNeverReplaces) {
  Put(root_ / "AB-QUOR.APP", "kept");
  auto& files = M().Files();
  auto createNew = [&](const char* name) {
    if (way_ == Way::Named) files.FailNext(Step::Unnamed, EOPNOTSUPP);
    return files.CreateNew(name);
  };
  const auto there = createNew("AB-QUOR.APP");
  EXPECT_FALSE(there.ok);
  EXPECT_EQ(files.LastErrno(), EEXIST);
  EXPECT_EQ(files.LastFailedName(), "AB-QUOR.APP");

  const auto taken = createNew("CD-QUOR.APP");
  ASSERT_TRUE(taken.ok);
  const std::string bytes = "new";
  EXPECT_TRUE(files.Write(taken.value, reinterpret_cast<const std::uint8_t*>(bytes.data()), 3).ok);
  Put(root_ / "CD-QUOR.APP", "taken meanwhile");
  EXPECT_FALSE(files.Close(taken.value).ok);
  EXPECT_EQ(files.LastErrno(), EEXIST);

  const auto fresh = createNew("EF-QUOR.APP");
  ASSERT_TRUE(fresh.ok);
  EXPECT_TRUE(files.Write(fresh.value, reinterpret_cast<const std::uint8_t*>(bytes.data()), 3).ok);
  EXPECT_TRUE(files.Close(fresh.value).ok) << files.LastFailure();

  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "kept");
  EXPECT_EQ(Slurp(root_ / "CD-QUOR.APP"), "taken meanwhile");
  EXPECT_EQ(Slurp(root_ / "EF-QUOR.APP"), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"AB-QUOR.APP", "CD-QUOR.APP", "EF-QUOR.APP"})) << "no temporary left";
}

// A temporary a killed save left (kill -9 between its link and its rename)
// goes with the next save into that folder; what a running save holds, and
// whatever is not plainly such a temporary of this user's, stays.
int gHeld = -1;  // a running save's hold on its temporary, as a case makes it

struct LeftCase {
  const char* name;
  std::function<void(const fs::path& folder)> make;
  bool removed;
  bool needsRoot = false;
  friend void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }
};

class LeftTemporaries : public DosFiles, public ::testing::WithParamInterface<std::tuple<LeftCase, Way>> {
 protected:
  LeftTemporaries() { way_ = std::get<1>(GetParam()); }
  ~LeftTemporaries() override {
    if (gHeld >= 0) ::close(gHeld);
    gHeld = -1;
  }
};

const char* const kLeft = ".vorlisk2-k3x9q0za";
void PlainFile(const fs::path& file) { std::ofstream(file) << "half an application"; }

TEST_P(LeftTemporaries, GoWithTheNextSaveUnlessHeld) {
  const LeftCase& c = std::get<0>(GetParam());
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the page removes what a closed page left, at its load";
#endif
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Put(root_ / "AB-QUOR.APP", "earlier");
  c.make(root_);
  std::vector<std::string> before = Names();
  ASSERT_EQ(Save("AB-QUOR.APP", "new"), 0) << M().FileFailure();
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "new");
  if (c.removed) std::erase(before, std::string(kLeft));
  EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Pc, LeftTemporaries,
    ::testing::Combine(
        ::testing::Values(
            LeftCase{"LeftByAKilledSave", [](const fs::path& d) { PlainFile(d / kLeft); }, true},
            LeftCase{"HeldByARunningSave",
                     [](const fs::path& d) {
                       PlainFile(d / kLeft);
                       gHeld = ::open((d / kLeft).c_str(), O_WRONLY | O_CLOEXEC);
                       ::flock(gHeld, LOCK_EX);
                     },
                     false},
            LeftCase{"NotThePattern", [](const fs::path& d) { PlainFile(d / ".vorlisk2-K3X9Q0ZA"); }, false},
            LeftCase{"TooLong", [](const fs::path& d) { PlainFile(d / ".vorlisk2-k3x9q0zab"); }, false},
            LeftCase{"TooShort", [](const fs::path& d) { PlainFile(d / ".vorlisk2-k3x9q0z"); }, false},
            LeftCase{"AFolder", [](const fs::path& d) { fs::create_directory(d / kLeft); }, false},
            LeftCase{"ALink",
                     [](const fs::path& d) {
                       PlainFile(d / "kept");
                       fs::create_symlink("kept", d / kLeft);
                     },
                     false},
            LeftCase{"AFifo", [](const fs::path& d) { ::mkfifo((d / kLeft).c_str(), 0644); }, false},
            LeftCase{"AnotherUsers",
                     [](const fs::path& d) {
                       PlainFile(d / kLeft);
                       if (::chown((d / kLeft).c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
                     },
                     false, true}),
        ::testing::Values(Way::Unnamed, Way::Named)),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + NameOf(std::get<1>(p.param)); });

// Linking an unnamed file in is a step of its own that can fail.
TEST_F(DosFiles, AnUnnamedFileThatCannotBeLinkedInLeavesNothing) {
  if (!UnnamedHere()) GTEST_SKIP() << "no files without a name on " << root_;
  M().Files().FailNext(Step::Link, EACCES);
  EXPECT_EQ(Save("NEW.APP", "new"), 5);
  EXPECT_EQ(M().FileFailure(), "cannot create NEW.APP: Permission denied");
  Put(root_ / "AB-QUOR.APP", "earlier");
  M().Files().FailNext(Step::Link, EIO);
  EXPECT_EQ(Save("AB-QUOR.APP", "new"), 29);
  EXPECT_EQ(M().FileFailure(), "cannot replace AB-QUOR.APP: Input/output error");
  EXPECT_EQ(Names(), std::vector<std::string>{"AB-QUOR.APP"});
  EXPECT_EQ(Slurp(root_ / "AB-QUOR.APP"), "earlier");
}

}  // namespace
