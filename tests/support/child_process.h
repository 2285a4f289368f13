// A program run as a child process with its standard streams set as a test
// needs them, and how it ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_child {

enum class StandardError {
  Discarded,  // /dev/null
  NoReader,   // a pipe whose reading end is closed: a write raises SIGPIPE
  Closed,     // no descriptor 2 at all (2>&-)
};

struct Ending {
  int code = -1;    // the exit code, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, or 0
};

// Runs argv[0] with argv; standard input and output are /dev/null. prepare
// runs in the child before the program starts (a limit, a folder to start
// in) and returns false when it cannot, which ends the child with 126. The
// signals a test runner may leave ignored are set back to their default.
inline Ending Run(const std::vector<std::string>& argv, StandardError err,
                  const std::function<bool()>& prepare = {}) {
  int errPipe[2] = {-1, -1};
  if (err == StandardError::NoReader) {
    if (::pipe(errPipe) != 0) return {};
    ::close(errPipe[0]);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err == StandardError::NoReader ? errPipe[1] : null, 2);
    if (err == StandardError::Closed) ::close(2);
    if (prepare && !prepare()) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {};
  Ending e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace testing_child
