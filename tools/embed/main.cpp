// embed: turns the built binary assets into the C++ source of the asset
// library (constant arrays, so they are ready before any static constructor
// runs), and writes stand-ins for assets whose source has not landed yet.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Exit status 2 is for a command line that does not fit, while Fail returns 1 for work that could
// not be done.
int Usage() {
  std::cerr
      << "usage: embed source <out.cpp> --images <10 x .bin> --screen-font <.f16> --adapter-font <.f16>\n"
         "                    --tunes <.rad> <.label> (4 times)\n"
         "       embed placeholder image <out.bin>\n"
         "       embed placeholder font screen|adapter <out.f16>\n"
         "       embed placeholder tune <1-4> <out.rad> <out.label>\n";
  return 2;
}

int Fail(const std::string& message) {
  std::cerr << "embed: " << message << "\n";
  return 1;
}

// Replaces whatever out held. An empty file counts as read, so callers that need content must
// check the size.
bool ReadFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Through a temporary, so an interrupted run leaves no file the build would
// take as up to date.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  const std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename, which some platforms refuse on an open
    // file. Truncating discards a temporary left by an earlier run.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Flushing brings out errors such as a full disk while the target is still untouched; the old
    // file then stays as it was.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  // Takes the place of an existing file at path. The error_code form reports failure through the
  // return value instead of throwing.
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

bool WriteFile(const std::string& path, const Bytes& b) { return WriteFile(path, b.data(), b.size()); }

void AppendBytes(std::string& out, const Bytes& b, const char* indent) {
  char buf[8];
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Sixteen values to a line, and the last value also ends its line: 20 bytes give a line of 16
    // and a line of 4. Empty data writes nothing at all.
    if (i % 16 == 0) out += indent;
    std::snprintf(buf, sizeof buf, "0x%02X,", b[i]);
    out += buf;
    out += (i % 16 == 15 || i + 1 == b.size()) ? '\n' : ' ';
  }
}

// A string literal with its length given, so a 0 byte would survive; bytes
// outside printable ASCII as three-digit octal escapes, which never run on
// into the next character.
std::string Literal(const Bytes& b) {
  std::string s = "std::string_view(\"";
  char buf[8];
  for (const std::uint8_t c : b) {
    // The backslash and the quote would end or alter the literal, and two question marks in a row
    // could begin a trigraph, so all three are escaped as well. Byte 0xFA comes out as \372.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '?') {
      s += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      s += buf;
    }
  }
  // The length is that of the data, not of the escaped text.
  return s + "\", " + std::to_string(b.size()) + ")";
}

// --- The generated source -------------------------------------------------

constexpr const char* kImageNames[10] = {"CreditsImage", "InfoImage1", "InfoImage2",         "InfoImage3",
                                         "ExitImage",    "MenuExitImage", "FormImage", "QuestionnaireImage",
                                         "MenuImage",    "TitleImage"};
// The array is 17 bytes with its terminator; the code that compares or copies it uses the first 16
// only.
constexpr const char kRadSignature[] = "RAD by REALiTY!!";

struct Input {
  std::string path;
  Bytes data;
};

// An expectedSize of 0 accepts any size. The error text is set only when false is returned.
bool Load(Input& in, std::size_t expectedSize, std::string& error) {
  if (!ReadFile(in.path, in.data)) {
    error = "cannot read " + in.path;
    return false;
  }
  if (expectedSize != 0 && in.data.size() != expectedSize) {
    error = in.path + ": " + std::to_string(in.data.size()) + " bytes, expected " + std::to_string(expectedSize);
    return false;
  }
  return true;
}

// Collects the paths, loads and checks the inputs, and builds the whole text in memory before it
// writes once, so a bad input leaves an earlier output file alone.
int Source(const std::string& outPath, const std::vector<std::string>& args) {
  // The fonts have fixed slots, 0 for the screen and 1 for the adapter, so their options may come
  // in either order; the other lists grow in command line order.
  std::vector<Input> images, fonts(2), rads, labels;
  std::size_t i = 0;
  auto take = [&](std::size_t n, std::vector<Input>& into) {
    // Stops at the next option, so a short list does not swallow it. An eleventh image path is
    // left behind, is then read as an option and ends in Usage.
    for (std::size_t k = 0; k < n && i < args.size() && args[i].rfind("--", 0) != 0; ++k) into.push_back({args[i++], {}});
  };
  while (i < args.size()) {
    const std::string opt = args[i++];
    if (opt == "--images") {
      take(10, images);
    } else if (opt == "--screen-font" && i < args.size()) {
      fonts[0].path = args[i++];
    } else if (opt == "--adapter-font" && i < args.size()) {
      fonts[1].path = args[i++];
    } else if (opt == "--tunes") {
      // Paths are taken in pairs, which keeps rads and labels the same length. A single path left
      // at the end is read as an option and ends in Usage.
      while (i + 1 < args.size() && args[i].rfind("--", 0) != 0) {
        rads.push_back({args[i++], {}});
        labels.push_back({args[i++], {}});
      }
    } else {
      return Usage();
    }
  }
  if (images.size() != 10 || fonts[0].path.empty() || fonts[1].path.empty() || rads.size() != 4) return Usage();

  std::string error;
  for (auto& in : images)
    if (!Load(in, 4000, error)) return Fail(error);
  for (auto& in : fonts)
    if (!Load(in, 4096, error)) return Fail(error);
  for (std::size_t t = 0; t < 4; ++t) {
    if (!Load(rads[t], 0, error) || !Load(labels[t], 0, error)) return Fail(error);
    const Bytes& rad = rads[t].data;
    // The size test comes first so that the signature and version bytes are there to be read.
    if (rad.size() < 17 || !std::equal(rad.begin(), rad.begin() + 16, kRadSignature) || rad[16] != 0x10)
      return Fail(rads[t].path + ": not a RAD version 1 module");
    // Only line ends are stripped, as a text editor may add one; the label's own closing space is
    // part of its layout and stays.
    Bytes& label = labels[t].data;
    while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
  }

  std::string out;
  out += "// Generated by tools/embed from the built assets; edit the sources in assets/ instead.\n";
  out += "#include \"assets/assets.h\"\n\nnamespace assets {\n\nnamespace {\n";
  for (std::size_t t = 0; t < 4; ++t) {
    // Each tune gets an array of its own because the modules differ in length; the Tunes table
    // further down refers to them by name, so they must be written before it.
    out += "\n// " + rads[t].path + "\nconstexpr std::uint8_t kTune" + std::to_string(t + 1) + "[] = {\n";
    AppendBytes(out, rads[t].data, "    ");
    out += "};\n// " + labels[t].path + "\nconstexpr std::string_view kLabel" + std::to_string(t + 1) + " = " +
           Literal(labels[t].data) + ";\n";
  }
  out += "\n}  // namespace\n\nconst std::array<ScreenImage, 10> ScreenImages = {{\n";
  for (std::size_t k = 0; k < 10; ++k) {
    // The names reach only this comment. An image's place in the array is its place on the command
    // line, so the order of the arguments matters.
    out += "    // " + std::to_string(k) + " " + kImageNames[k] + ": " + images[k].path + "\n    {{\n";
    AppendBytes(out, images[k].data, "        ");
    out += "    }},\n";
  }
  out += "}};\n";
  const char* fontNames[2] = {"ScreenFont", "AdapterFont"};
  for (std::size_t f = 0; f < 2; ++f) {
    out += "\n// " + fonts[f].path + "\nconst std::array<std::uint8_t, 4096> " + fontNames[f] + " = {{\n";
    AppendBytes(out, fonts[f].data, "    ");
    out += "}};\n";
  }
  out += "\nconst std::array<Tune, 4> Tunes = {{\n";
  // Counts from 1 to match the kTune1 to kTune4 names written above. In the generated code sizeof
  // gives the module's length, as those names are arrays and not pointers.
  for (std::size_t t = 1; t <= 4; ++t) {
    const std::string n = std::to_string(t);
    out += "    Tune{kTune" + n + ", sizeof kTune" + n + ", kLabel" + n + "},\n";
  }
  out += "}};\n\n}  // namespace assets\n";
  if (!WriteFile(outPath, out.data(), out.size())) return Fail("cannot write " + outPath);
  return 0;
}

// --- Stand-ins ------------------------------------------------------------

Bytes PlaceholderImage() {
  // Must stay at 4000 bytes, the size Load demands of an image.
  Bytes b(4000, 0);
  for (std::size_t k = 1; k < b.size(); k += 2) b[k] = 7;
  return b;
}

// Visibly not a real font: filled bars for the program's font, hollow boxes
// for the adapter's, so a screenshot tells at once which one is missing.
Bytes PlaceholderFont(bool adapter) {
  Bytes f(4096, 0);
  // Glyphs 0, 32 and 255 stay blank, as they are in code page 437.
  for (int g = 1; g < 255; ++g) {
    if (g == 32) continue;
    // Bars and boxes fill rows 2 to 13 and leave the outer pixel columns clear (0x7E), so
    // neighbouring glyphs do not merge. Glyph 1 takes bytes 18 to 29.
    for (int k = 2; k < 14; ++k)
      f[static_cast<std::size_t>(g * 16 + k)] = adapter ? (k == 2 || k == 13 ? 0x7E : 0x42) : 0x7E;
  }
  return f;
}

// The smallest module that plays: no instruments, one order naming pattern 0,
// which is absent and so plays as 64 empty lines, over and over.
Bytes PlaceholderTune() {
  Bytes b(kRadSignature, kRadSignature + 16);
  b.push_back(0x10);  // version 1.0
  b.push_back(0x06);  // speed 6, fast timer, no description
  b.push_back(0x00);  // end of the instrument list
  b.push_back(0x01);  // order list length
  b.push_back(0x00);  // order 0: pattern 0
  // Brings the module to 16 + 5 + 64 = 85 bytes.
  b.insert(b.end(), 64, 0x00);  // 32 pattern offsets, all absent
  return b;
}

// Follows the label layout the tune tests check: "Tune 1 (to come)" is 16 characters and is padded
// to 24, and the whole label is 41 bytes.
Bytes PlaceholderLabel(int n) {
  std::string title = "Tune " + std::to_string(n) + " (to come)";
  title.resize(24, ' ');
  const std::string label = "    " + title + "\xFA" + " nobody yet ";
  return Bytes(label.begin(), label.end());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The first argument after "source" is the output path; Source parses the rest.
  if (args.size() >= 2 && args[0] == "source") return Source(args[1], {args.begin() + 2, args.end()});
  if (args.size() == 3 && args[0] == "placeholder" && args[1] == "image")
    return WriteFile(args[2], PlaceholderImage()) ? 0 : Fail("cannot write " + args[2]);
  if (args.size() == 4 && args[0] == "placeholder" && args[1] == "font" &&
      (args[2] == "screen" || args[2] == "adapter"))
    return WriteFile(args[3], PlaceholderFont(args[2] == "adapter")) ? 0 : Fail("cannot write " + args[3]);
  if (args.size() == 5 && args[0] == "placeholder" && args[1] == "tune" && args[2].size() == 1 &&
      args[2][0] >= '1' && args[2][0] <= '4') {
    // The module is written before the label, and a failure of either gives a nonzero exit status.
    if (!WriteFile(args[3], PlaceholderTune())) return Fail("cannot write " + args[3]);
    return WriteFile(args[4], PlaceholderLabel(args[2][0] - '0')) ? 0 : Fail("cannot write " + args[4]);
  }
  return Usage();
}
