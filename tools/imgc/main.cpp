// imgc: compiles a .pic picture source into the 4000-byte screen image the
// program embeds, and back.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "tools/imgc/pic.h"

#include "util/file_io.h"

namespace {

using util::ReadFile;
using util::WriteFile;

int Usage() {
  std::cerr << "usage: imgc [--depfile <out.d>] <in.pic> <out.bin>   compile a picture\n"
               "       imgc --decompile <in.bin> <out.pic>          a binary picture as source\n";
  return 2;
}

int Fail(const std::string& message) {
  std::cerr << "imgc: " << message << "\n";
  return 1;
}

// A make rule naming every file the picture was drawn from, so the build
// remakes it when a fragment it places changes.
std::string DepRule(const std::string& out, const std::string& in, const std::vector<std::string>& placed) {
  auto escaped = [](const std::string& path) {
    std::string s;
    for (char c : std::filesystem::absolute(path).lexically_normal().string()) {
      if (c == ' ' || c == '#') s += '\\';
      if (c == '$') s += '$';
      s += c;
    }
    return s;
  };
  std::string rule = escaped(out) + ": " + escaped(in);
  for (const std::string& p : placed) rule += " \\\n  " + escaped(p);
  return rule + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--decompile") {
    const std::string in = argv[2], out = argv[3];
    pic::Picture picture;
    std::string error;
    if (!util::ReadExactly(in, picture.image.data(), picture.image.size(), error)) return Fail(error);
    picture.name = std::filesystem::path(in).stem().string();
    std::string notes;
    const std::string text = pic::Write(picture, notes);
    if (!notes.empty()) std::cerr << in << ": not exactly expressible:\n" << notes;
    if (!WriteFile(out, text)) return Fail("cannot write " + out);
    return 0;
  }
  std::string depfile;
  if (argc == 5 && std::string_view(argv[1]) == "--depfile") {
    depfile = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || argv[1][0] == '-') return Usage();
  const std::string in = argv[1], out = argv[2];
  std::string text, error;
  if (!ReadFile(in, text)) return Fail("cannot read " + in);
  pic::Picture picture;
  if (!pic::Parse(text, in, picture, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  const std::string stem = std::filesystem::path(in).stem().string();
  if (picture.name != stem)
    return Fail(in + ": the picture is named '" + picture.name + "' but its file is " + stem + ".pic");
  const std::string_view bytes(reinterpret_cast<const char*>(picture.image.data()), picture.image.size());
  // The rule first: an output without it would pass for up to date.
  if (!depfile.empty() && !WriteFile(depfile, DepRule(out, in, picture.placed)))
    return Fail("cannot write " + depfile);
  if (!WriteFile(out, bytes)) return Fail("cannot write " + out);
  return 0;
}
