// Console fonts (PSF1 and PSF2, usually gzip'd) in code page 437 order: the
// glyphs come in the console font's order, and its Unicode table says
// which code page 437 byte each one belongs to.
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "fontc.h"
#include "pc/cp437.h"

namespace fontc {

namespace {

bool ReadAll(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files unchanged too
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::uint8_t buf[8192];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  const bool ok = n == 0;
  if (!ok) {
    int code = 0;
    error = path + ": " + gzerror(f, &code);
  }
  gzclose(f);
  return ok;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// Look-alikes to use when a font lacks the code point code page 437 names.
char32_t Alternate(char32_t cp) {
  switch (cp) {
    case 0x25BA: return 0x25B6;
    case 0x25C4: return 0x25C0;
    case 0x00DF: return 0x03B2;
    case 0x00B5: return 0x03BC;
    case 0x03A9: return 0x2126;
    case 0x03B5: return 0x2208;
    case 0x03C6: return 0x2205;
    case 0x03A3: return 0x2211;
    case 0x2219: return 0x00B7;
    case 0x25A0: return 0x25AE;
    case 0x2022: return 0x2219;
    default: return 0;
  }
}

}  // namespace

bool ReadConsoleFont(const std::string& path, Font& font, std::string& error, std::string& warnings) {
  std::vector<std::uint8_t> d;
  if (!ReadAll(path, d, error)) return false;
  std::size_t count = 0, height = 0, glyphBytes = 0, glyphsAt = 0;
  bool psf2 = false, hasTable = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    hasTable = (d[2] & 2) != 0;
    height = glyphBytes = d[3];
    glyphsAt = 4;
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    psf2 = true;
    glyphsAt = Le32(d, 8);
    hasTable = (Le32(d, 12) & 1) != 0;
    count = Le32(d, 16);
    glyphBytes = Le32(d, 20);
    height = Le32(d, 24);
    if (Le32(d, 28) != 8) {
      error = path + ": glyphs are " + std::to_string(Le32(d, 28)) + " pixels wide, expected 8";
      return false;
    }
  } else {
    error = path + ": not a PSF1 or PSF2 console font";
    return false;
  }
  if (height != kRows || glyphBytes != kRows) {
    error = path + ": glyphs are " + std::to_string(height) + " scan lines high, expected 16";
    return false;
  }
  const std::size_t tableAt = glyphsAt + count * glyphBytes;
  if (d.size() < tableAt) {
    error = path + ": file ends inside the glyphs";
    return false;
  }

  // Code point -> glyph; the first glyph that claims a code point keeps it.
  std::map<char32_t, std::size_t> glyphOf;
  if (hasTable) {
    std::size_t at = tableAt;
    for (std::size_t g = 0; g < count && at < d.size(); ++g) {
      bool inSequence = false;
      if (psf2) {
        while (at < d.size() && d[at] != 0xFF) {
          if (d[at] == 0xFE) { inSequence = true; ++at; continue; }
          const std::string_view s(reinterpret_cast<const char*>(d.data()) + at, d.size() - at);
          std::size_t i = 0;
          const char32_t cp = pc::DecodeUtf8(s, i);
          at += i;
          if (!inSequence) glyphOf.emplace(cp, g);
        }
        ++at;
      } else {
        while (at + 1 < d.size()) {
          const char32_t cp = static_cast<char32_t>(d[at] | d[at + 1] << 8);
          at += 2;
          if (cp == 0xFFFF) break;
          if (cp == 0xFFFE) { inSequence = true; continue; }
          if (!inSequence) glyphOf.emplace(cp, g);
        }
      }
    }
  } else {
    // Without a table the glyphs are taken to be in code page 437 order.
    for (std::size_t g = 1; g < 255 && g < count; ++g) glyphOf.emplace(pc::kCp437[g], g);
  }

  font.fill(0);
  std::string lacking;
  for (int b = 1; b < 255; ++b) {  // 0 and 255 are blank cells
    const char32_t cp = pc::kCp437[static_cast<std::size_t>(b)];
    auto it = glyphOf.find(cp);
    if (it == glyphOf.end() && Alternate(cp)) it = glyphOf.find(Alternate(cp));
    if (it == glyphOf.end()) {
      char buf[8];
      std::snprintf(buf, sizeof buf, " %02X", b);
      lacking += buf;
      continue;
    }
    std::memcpy(&font[static_cast<std::size_t>(b) * kRows], &d[glyphsAt + it->second * glyphBytes], kRows);
  }
  if (!lacking.empty()) warnings = path + ": no glyph for bytes" + lacking + "; left blank";
  return true;
}

}  // namespace fontc
