// A private X server for a test: Xvfb picks a free display number itself
// and says which once it is ready, so servers started side by side never
// share one. The one launcher of the tests that need a window.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

class Xvfb {
 public:
  static const char* Binary() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
      if (::access(p, X_OK) == 0) return p;
    return nullptr;
  }
  static bool Installed() { return Binary() != nullptr; }

  // screen is "WxHxDEPTH". With reset, the server resets whenever its last
  // client leaves, as a bare server does; cpu >= 0 pins it to that CPU.
  // False when the server did not come up within 20 s.
  bool Start(const std::string& screen = "800x600x24", bool reset = false, int cpu = -1) {
    const char* bin = Binary();
    int fds[2];
    if (bin == nullptr || ::pipe(fds) != 0) return false;
    std::vector<std::string> args = {bin, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-br"};
    if (!reset) args.push_back("-noreset");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that crashes takes its server with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);
      }
      ::dup2(fds[1], 3);
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
      for (int fd = 4; fd < 256; ++fd) ::close(fd);
      ::execv(bin, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&pfd, 1, 20'000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }
  ~Xvfb() { Stop(); }

  const std::string& Display() const { return display_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace testing_support
