// first_bytes: how long a program takes from being started on a terminal to
// the first bytes it writes there, as a user sees it. Tracing the program
// (strace) slows its start several times over, so this watches from outside:
// a pseudo-terminal of 80x25, the time from fork to the first readable byte.
//
//   first_bytes RUNS PROGRAM [ARGS...]   prints "min median max" in ms
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const int runs = argc < 3 ? 0 : std::atoi(argv[1]);
  if (runs < 1) {
    std::fprintf(stderr, "usage: first_bytes RUNS PROGRAM [ARGS...]  (RUNS at least 1)\n");
    return 2;
  }
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
      std::perror("first_bytes: forkpty");
      return 1;
    }
    if (pid == 0) {
      execv(argv[2], argv + 2);
      std::perror("first_bytes: exec");
      _exit(127);
    }
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, 5000);
    const auto seen = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (ready != 1) {
      std::fprintf(stderr, "first_bytes: nothing written within 5 s\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(seen - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.1f %.1f %.1f\n", ms.front(), ms[ms.size() / 2], ms.back());
  return 0;
}
