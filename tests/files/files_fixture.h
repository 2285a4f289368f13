// A folder of a test's own for the application file, on a tmpfs where the
// machine has one at hand (a tmpfs has files without a name), removed with
// everything in it afterwards.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace files_test {

namespace fs = std::filesystem;

inline const std::string kEarlier = "An earlier application, sent last week.\r\n--End of Application--";

inline bool OnTmpfs(const fs::path& p) {
  struct statfs s {};
  return ::statfs(p.c_str(), &s) == 0 && s.f_type == 0x01021994;  // TMPFS_MAGIC
}

struct Folder {
  Folder() {
    const fs::path base = OnTmpfs("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "vorlisk-files-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(root / name, std::ios::binary) << bytes;
  }
  std::string Slurp(const std::string& name) const {
    std::ifstream in(root / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(root)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  fs::path root;
};

// A process about to be ended by a signal on purpose leaves no core file
// in the folder.
inline void NoCoreFiles() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

inline std::string SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "Term";
    case SIGHUP: return "Hup";
    case SIGINT: return "Int";
    case SIGQUIT: return "Quit";
    case SIGKILL: return "Kill";
    case SIGUSR1: return "Usr1";
    case SIGALRM: return "Alrm";
    case SIGPIPE: return "Pipe";
    default: return "Signal" + std::to_string(sig);
  }
}

}  // namespace files_test
