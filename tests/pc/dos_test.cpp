// The machine's DOS file services against a real folder: the bytes land,
// a replaced file is never half-written, and every failure answers with its
// DOS number and leaves the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/pc.h"

namespace {

namespace fs = std::filesystem;
using Step = pc::DosFiles::Step;

class DosFiles : public ::testing::Test {
 protected:
  DosFiles() {
    std::string tmpl = (fs::temp_directory_path() / "vorlisk-dos-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    host_ = std::make_unique<host::HeadlessHost>(host::HeadlessHost::Options{.fileRoot = root_});
  }
  ~DosFiles() override { fs::remove_all(root_); }

  pc::Machine& M() { return host_->Machine(); }

  pc::Regs Dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, const void* ptr = nullptr) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.farPtr = ptr;
    M().Int(0x21, r);
    return r;
  }
  pc::Regs Create(const std::string& name) { return Dos(0x3C00, 0, 0, name.c_str()); }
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

  fs::path root_;
  std::unique_ptr<host::HeadlessHost> host_;
};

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

class DosFileFailures : public DosFiles, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DosFileFailures, AnswerTheirNumberAndLeaveTheEarlierFile) {
  const FailureCase& c = GetParam();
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
    ::testing::Values(
        FailureCase{"NoSuchFolder", "NOPE\\AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"AFolderOfThatName", "FOLDER.APP", Step::Create, 0, 5, "create"},
        FailureCase{"UpOutOfTheRoot", "..\\AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"ADrive", "C:AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"FromTheTop", "\\AB-QUOR.APP", Step::Create, 0, 3, "create"},
        FailureCase{"NameTooLong", std::string(300, 'N'), Step::Create, 0, 3, "create"},
        FailureCase{"ReadOnlyFolder", "AB-QUOR.APP", Step::Create, EROFS, 5, "create"},
        FailureCase{"NoPermission", "AB-QUOR.APP", Step::Create, EACCES, 5, "create"},
        FailureCase{"NoHandleLeft", "AB-QUOR.APP", Step::Create, EMFILE, 4, "create"},
        FailureCase{"DiskFull", "AB-QUOR.APP", Step::Write, ENOSPC, 101, "write"},
        FailureCase{"QuotaExceeded", "AB-QUOR.APP", Step::Write, EDQUOT, 101, "write"},
        FailureCase{"FileTooLarge", "AB-QUOR.APP", Step::Write, EFBIG, 101, "write"},
        FailureCase{"DiskFullOnFlush", "AB-QUOR.APP", Step::Flush, ENOSPC, 101, "flush"},
        FailureCase{"InputOutputErrorOnClose", "AB-QUOR.APP", Step::Close, EIO, 29, "close"},
        FailureCase{"RenameRefused", "AB-QUOR.APP", Step::Rename, EXDEV, 29, "replace"}),
    [](const auto& p) { return std::string(p.param.name); });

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

}  // namespace
