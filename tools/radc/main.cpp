// radc <in.score> <out.rad> <out.label>: compiles one tune score.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "radc.h"
#include "util/file_io.h"

// Exit status is 2 for a wrong argument count and 1 for a score or file failure.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: radc <in.score> <out.rad> <out.label>\n";
    return 2;
  }
  std::string text;
  if (!util::ReadFile(argv[1], text)) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  try {
    radc::Compiled c = radc::Compile(text, argv[1]);
    // Reached once the whole score has compiled, so a faulty score does not touch earlier outputs.
    // The label is written only if the module was.
    if (!util::WriteFile(argv[2], c.module) || !util::WriteFile(argv[3], c.label)) {
      std::cerr << "radc: cannot write output\n";
      return 1;
    }
  } catch (const radc::CompileError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
