// fontc: turns font sources into the 4096-byte binary fonts the program
// embeds, and back.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "fontc.h"

#include "util/file_io.h"

namespace {

using util::ReadFile;
using util::WriteFile;

int Usage() {
  std::cerr << "usage: fontc draw <in.font> <out.f16>     compile glyph drawings\n"
               "       fontc psf <in.psf[.gz]> <out.f16>  a console font in code page 437 order\n"
               "       fontc dump <in.f16> <out.font>     a binary font as drawings\n"
               "       fontc sheet <in.f16> <out.png> [text.txt]  a picture of the glyphs or of a text\n";
  return 2;
}

bool ReadBinary(const std::string& path, fontc::Font& font, std::string& error) {
  return util::ReadExactly(path, font.data(), font.size(), error);
}

int Fail(const std::string& error) {
  std::cerr << "fontc: " << error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string cmd = argv[1], in = argv[2], out = argv[3];
  fontc::Font font{};
  std::string error;
  if (cmd == "draw" && argc == 4) {
    std::string text;
    if (!ReadFile(in, text)) return Fail("cannot read " + in);
    if (!fontc::ParseDrawing(text, in, font, error)) return Fail(error);
  } else if (cmd == "psf" && argc == 4) {
    std::string warnings;
    if (!fontc::ReadConsoleFont(in, font, error, warnings)) return Fail(error);
    if (!warnings.empty()) std::cerr << "fontc: " << warnings << "\n";
  } else if (cmd == "dump" && argc == 4) {
    if (!ReadBinary(in, font, error)) return Fail(error);
    const std::string text = fontc::WriteDrawing(font);
    if (!WriteFile(out, text.data(), text.size())) return Fail("cannot write " + out);
    return 0;
  } else if (cmd == "sheet" && (argc == 4 || argc == 5)) {
    if (!ReadBinary(in, font, error)) return Fail(error);
    std::string text;
    if (argc == 5 && !ReadFile(argv[4], text)) return Fail(std::string("cannot read ") + argv[4]);
    if (argc == 5 && text.empty()) text.push_back('\n');
    if (!fontc::WriteSheet(font, text, out, error)) return Fail(error);
    return 0;
  } else {
    return Usage();
  }
  if (!WriteFile(out, font.data(), font.size())) return Fail("cannot write " + out);
  return 0;
}
