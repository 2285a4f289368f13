// A save that fails, on a real file system: the program ends with the DOS
// number on the screen, on standard error and as its exit code, and an
// earlier application is left exactly as it was, with no temporary file.
// Root ignores folder permissions, so the cases that need the kernel to say
// no run in a child process: in a mount namespace of its own (a read-only
// or a full tmpfs), or with its privileges or limits lowered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "form_fixture.h"
#include "music/tune_player.h"

namespace {

namespace fs = std::filesystem;
using form_test::FormProgram;
using form_test::Names;
using form_test::Slurp;
using pc::PcKey;
using Step = pc::DosFiles::Step;

const std::string kEarlier = "An earlier application, sent last week.\r\n--End of Application--";

// What a run of the program left behind.
struct Outcome {
  int code = -1;
  std::string standardError, failure, screenRow, earlier;
  std::vector<std::string> names;
  std::string skipped;  // why the child could not set the case up
  std::string how;      // the way the child set it up
};

Outcome Skipped(std::string why) {
  Outcome o;
  o.skipped = std::move(why);
  return o;
}

// The form typed as far as the page where F5 saves, as "Zed", "XX".
class OnTheLastPage : public FormProgram {
 protected:
  using FormProgram::FormProgram;
  void TypeUpToTheLastPage() {
    OpenEditor();
    ChooseRole(1);
    Line("Zed");
    Text("XX");
    ChangeBank(PcKey::PgDn);
    ChangeBank(PcKey::PgDn);
  }
};

class SaveFailure : public OnTheLastPage {
 protected:
  SaveFailure() {
    TypeUpToTheLastPage();
    Press(PcKey::F5);
  }

  void PutEarlier(mode_t mode = 0644) {
    std::ofstream(root / "XX-QUOR.APP", std::ios::binary) << kEarlier;
    ::chmod((root / "XX-QUOR.APP").c_str(), mode);
  }

  // The screen row the report stands on: the one below the saving notice.
  std::string ReportRow() { return Row(23, 1, 20); }

  // release() gives back what the case took before the folder is read.
  Outcome RunHere(const std::function<void()>& release = {}) {
    Outcome o;
    o.code = Run();
    o.standardError = M().StandardError();
    o.failure = M().FileFailure();
    o.screenRow = ReportRow();
    if (release) release();
    if (fs::is_regular_file(root / "XX-QUOR.APP")) o.earlier = Slurp(root / "XX-QUOR.APP");
    o.names = Names(root);
    return o;
  }

  // Runs the scripted program in a child after prepare(); prepare returns
  // an empty text when the case is set up, else why it could not be, and
  // may say in how the way it took.
  using Prepare = std::function<std::string(std::string& how)>;
  Outcome RunInChild(const Prepare& prepare, const std::function<void()>& release = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string report;
      try {
        std::string how;
        Outcome o;
        o.skipped = prepare(how);
        if (o.skipped.empty()) o = RunHere(release);
        o.how = how;
        report = Pack(o);
      } catch (const std::exception& e) {
        report = Pack(Skipped(std::string("the child failed: ") + e.what()));
      }
      for (std::size_t done = 0; done < report.size();) {
        const ssize_t w = ::write(fds[1], report.data() + done, report.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended badly";
    return Unpack(report);
  }

  static std::string Pack(const Outcome& o) {
    std::string s;
    auto field = [&](const std::string& v) { s += std::to_string(v.size()) + ":" + v; };
    field(std::to_string(o.code));
    field(o.standardError);
    field(o.failure);
    field(o.screenRow);
    field(o.earlier);
    field(o.skipped);
    field(o.how);
    for (const auto& n : o.names) field(n);
    return s;
  }
  static Outcome Unpack(const std::string& s) {
    std::vector<std::string> f;
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t colon = s.find(':', i);
      if (colon == std::string::npos) break;
      const std::size_t n = std::stoul(s.substr(i, colon - i));
      f.push_back(s.substr(colon + 1, n));
      i = colon + 1 + n;
    }
    Outcome o;
    if (f.size() < 7) return Skipped("no report from the child");
    o.code = std::stoi(f[0]);
    o.standardError = f[1];
    o.failure = f[2];
    o.screenRow = f[3];
    o.earlier = f[4];
    o.skipped = f[5];
    o.how = f[6];
    o.names.assign(f.begin() + 7, f.end());
    return o;
  }

  // A tmpfs over the test's folder, seen only by this (child) process.
  std::string MountPrivateTmpfs(const char* options) {
    if (::unshare(CLONE_NEWNS) != 0) {
      // Not root: a user namespace makes us root of our own mounts.
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make mounts private: ") + std::strerror(errno);
    if (::mount("none", root.c_str(), "tmpfs", 0, options) != 0)
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return {};
  }

  void ExpectReport(const Outcome& o, int code, const std::string& reason, bool earlierFile = true) {
    if (!o.skipped.empty()) GTEST_SKIP() << o.skipped;
    EXPECT_EQ(o.code, code);
    EXPECT_EQ(o.standardError, "Runtime error " + std::to_string(code) + "\r\n") << "the program's own report";
    EXPECT_EQ(o.failure, reason) << "the reason, for the host to say";
    const std::string shown = "Runtime error " + std::to_string(code);
    EXPECT_EQ(o.screenRow, shown + std::string(20 - shown.size(), ' ')) << "on the screen, below the notice";
    if (earlierFile) {
      EXPECT_EQ(o.earlier, kEarlier) << "the earlier application is untouched";
      EXPECT_EQ(o.names, std::vector<std::string>{"XX-QUOR.APP"}) << "no temporary file left";
    }
  }
};

TEST_F(SaveFailure, AReadOnlyFileSystem) {
  const Outcome o = RunInChild([&](std::string& how) {
    if (std::string why = MountPrivateTmpfs("size=64k"); !why.empty()) {
      // Without namespaces: a read-only folder, as a user who is not root.
      how = "folder";
      PutEarlier(0666);
      ::chmod(root.c_str(), 0555);
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return why + "; and cannot drop root: " + std::strerror(errno);
      return std::string();
    }
    how = "mount";
    PutEarlier();
    if (::mount("none", root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return std::string("cannot remount read-only: ") + std::strerror(errno);
    return std::string();
  });
  ExpectReport(o, 5,
               o.how == "folder" ? "cannot create XX-QUOR.APP: Permission denied"
                                 : "cannot create XX-QUOR.APP: Read-only file system");
}

TEST_F(SaveFailure, AFullFileSystem) {
  const Outcome o = RunInChild([&](std::string& how) {
    if (std::string why = MountPrivateTmpfs("size=16k"); !why.empty()) {
      // Without namespaces: a file size limit stops the write as a full
      // disk would.
      how = "limit";
      PutEarlier();
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit small{512, 512};
      if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return why + "; and no file size limit";
      return std::string();
    }
    how = "mount";
    PutEarlier();
    // Fill what is left, beside the earlier file.
    const int fd = ::open((root / ".filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(512, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return std::string();
  });
  if (o.how == "limit") {
    ExpectReport(o, 101, "cannot write XX-QUOR.APP: File too large");
  } else {
    Outcome seen = o;
    std::erase(seen.names, ".filler");
    ExpectReport(seen, 101, "cannot write XX-QUOR.APP: No space left on device");
  }
}

TEST_F(SaveFailure, TooManyOpenFiles) {
  PutEarlier();
  std::vector<int> taken;
  const Outcome o = RunInChild(
      [&](std::string&) {
        const rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("cannot lower the file limit");
        // Used up while the page slides away after F5, as late as can be:
        // the sanitizers need a descriptor now and then themselves.
        host.At(t_ + 40'000, [&] {
          for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
        });
        return std::string();
      },
      [&] {
        for (const int fd : taken) ::close(fd);
      });
  ExpectReport(o, 4, "cannot create XX-QUOR.APP: Too many open files");
}

TEST_F(SaveFailure, AFolderOfTheTargetsName) {
  fs::create_directory(root / "XX-QUOR.APP");
  std::ofstream(root / "XX-QUOR.APP" / "inside") << "kept";
  bool hookRan = false;
  M().AtExit([&] { hookRan = true; });
  const Outcome o = RunHere();
  ExpectReport(o, 5, "cannot create XX-QUOR.APP: Is a directory", false);
  EXPECT_EQ(Names(root), std::vector<std::string>{"XX-QUOR.APP"});
  EXPECT_EQ(Slurp(root / "XX-QUOR.APP" / "inside"), "kept");
  EXPECT_TRUE(hookRan) << "the end-of-program hooks (the tune's stop) run";
}

struct Injected {
  const char* name;
  Step step;
  int hostErrno;
  int code;
  std::string reason;
  friend void PrintTo(const Injected& c, std::ostream* os) { *os << c.name; }
};

class InjectedFailure : public SaveFailure, public ::testing::WithParamInterface<Injected> {};

TEST_P(InjectedFailure, EndsTheProgramAndKeepsTheEarlierFile) {
  PutEarlier();
  M().Files().FailNext(GetParam().step, GetParam().hostErrno);
  ExpectReport(RunHere(), GetParam().code, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Form, InjectedFailure,
    ::testing::Values(Injected{"CreateRefused", Step::Create, EACCES, 5, "cannot create XX-QUOR.APP: Permission denied"},
                      Injected{"DiskFull", Step::Write, ENOSPC, 101, "cannot write XX-QUOR.APP: No space left on device"},
                      Injected{"QuotaExceeded", Step::Write, EDQUOT, 101, "cannot write XX-QUOR.APP: Disk quota exceeded"},
                      Injected{"FlushFails", Step::Flush, EIO, 29, "cannot flush XX-QUOR.APP: Input/output error"},
                      Injected{"CloseFails", Step::Close, EIO, 29, "cannot close XX-QUOR.APP: Input/output error"},
                      Injected{"RenameFails", Step::Rename, EXDEV, 29,
                               "cannot replace XX-QUOR.APP: Invalid cross-device link"}),
    [](const auto& p) { return std::string(p.param.name); });

// A save that fails while the tune plays: the end-of-program hook stops the
// tune, so the chip falls silent; the report is on the screen and on
// standard error, and the DOS number is the exit code.
class SaveFailureWhileATunePlays : public OnTheLastPage {
 protected:
  SaveFailureWhileATunePlays() : OnTheLastPage(true) {}
  bool ChannelKeyedOn() {
    for (std::uint16_t reg = 0xB0; reg <= 0xB8; ++reg)
      if (M().Audio().ChipRegister(reg) & 0x20) return true;
    return false;
  }
  static bool Audible(const std::vector<std::int16_t>& samples, std::size_t from) {
    return std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, samples.size())), samples.end(),
                       [](std::int16_t v) { return v != 0; });
  }
};

TEST_F(SaveFailureWhileATunePlays, TheTuneStopsAndTheReportIsSeen) {
  TypeUpToTheLastPage();
  bool playing = false;
  Then([&] {
    // The last second before the save.
    playing = Audible(host.Samples(), host.Samples().size() - std::min<std::size_t>(host.Samples().size(), 2 * 48000)) &&
              music::TunePlayerActivity().play == 1;
    M().Files().FailNext(Step::Write, ENOSPC);
  });
  Press(PcKey::F5);
  EXPECT_EQ(Run(), 101);
  EXPECT_TRUE(playing) << "the tune played up to the save";
  EXPECT_EQ(music::TunePlayerActivity().uninstall, 1) << "the player's exit hook ran";
  EXPECT_FALSE(ChannelKeyedOn()) << "every channel keyed off";
  // What was heard fades out over 10 ms; then silence.
  std::vector<std::int16_t> after(2 * 4800);
  M().Audio().Render(after.data(), 480);
  M().Audio().Render(after.data(), 4800);
  EXPECT_FALSE(Audible(after, 0)) << "a tenth of a second after the end, silence";
  EXPECT_EQ(Row(23, 1, 20), "Runtime error 101   ") << "below the saving notice";
  EXPECT_EQ(M().StandardError(), "Runtime error 101\r\n");
  EXPECT_EQ(M().FileFailure(), "cannot write XX-QUOR.APP: No space left on device");
  EXPECT_EQ(Names(root), std::vector<std::string>{}) << "no file, no temporary";
}

// The program as a shell runs it: the program's report and the host's
// reason on the process's standard error, where the application was kept
// instead, and the exit code.
TEST(SaveFailureProcess, ExitsWithTheNumberAndSaysWhyOnStandardError) {
  form_test::TempFolder dir;
  fs::create_directory(dir.root / "XX-QUOR.APP");
  const std::string cmd = "cd '" + dir.root.string() + "' && XDG_DATA_HOME='" + dir.root.string() + "' " VORLISK2_HEADLESS_PATH
                          " 'space, wait:5000, down, enter, wait:1500, enter, wait:1000, text:Zed, enter, text:XX,"
                          " pgdn, wait:1500, pgdn, wait:1500, f5, wait:1000' 2>&1 >/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(out, "Runtime error 5\r\nvorlisk2: cannot create XX-QUOR.APP: Is a directory\nvorlisk2: the application is kept in " +
                     (dir.root / "vorlisk2" / "XX-QUOR.APP").string() + "\n");
}

}  // namespace
