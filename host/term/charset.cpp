#include "host/term/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "pc/cp437.h"

namespace host::term {

namespace {

// The ASCII character nearest in look to each code page 437 byte, for what
// neither the locale nor the alternate set can show.
constexpr std::string_view kNearestAscii =
    " oov***.#o#mfdd*"   // 0-15   ☺☻♥♦♣♠•◘○◙♂♀♪♫☼
    "><|!PS-|^v><L-^v"   // 16-31  ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"   // 128-143
    "EaAooouuyOUcLYPf"   // 144-159
    "aiounNao?--24!<>"   // 160-175
    ".:#|++++++|++++++"  // 176-192
    "+++-++++++++=++++"  // 193-209
    "+++++++++#_[]^"     // 210-223
    "aBGpSsutFTOd8fen"   // 224-239
    "=+><()/~o..vn2# ";  // 240-255
static_assert(kNearestAscii.size() == 256);

// The VT100 alternate-set character for a code page 437 byte, or 0. Double
// and mixed lines take the single line of the same shape; the shades and
// half blocks the checkerboard.
char AcsFor(std::uint8_t b) {
  switch (b) {
    case 179: case 186: return 'x';
    case 196: case 205: return 'q';
    case 218: case 201: case 213: case 214: return 'l';
    case 191: case 187: case 183: case 184: return 'k';
    case 192: case 200: case 211: case 212: return 'm';
    case 217: case 188: case 189: case 190: return 'j';
    case 195: case 204: case 198: case 199: return 't';
    case 180: case 185: case 181: case 182: return 'u';
    case 194: case 203: case 209: case 210: return 'w';
    case 193: case 202: case 207: case 208: return 'v';
    case 197: case 206: case 215: case 216: return 'n';
    case 176: return 'h';
    case 177: case 178: case 220: case 221: case 222: case 223: return 'a';
    case 219: case 254: return '0';
    case 4: return '`';
    case 248: return 'f';
    case 241: return 'g';
    case 249: case 250: case 7: return '~';
    case 243: return 'y';
    case 242: return 'z';
    case 227: return '{';
    case 156: return '}';
    case 24: case 30: return '-';
    case 25: case 31: return '.';
    case 26: case 16: return '+';
    case 27: case 17: return ',';
    default: return 0;
  }
}

// The line and block characters, which go through the alternate set before
// the locale is asked.
bool IsLineOrBlock(std::uint8_t b) { return b >= 176 && b <= 223; }

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The whole input converted, or nothing.
  std::optional<std::string> Convert(std::string_view in) {
    if (!ok()) return std::nullopt;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char outBuf[16];
    char* inp = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outp = outBuf;
    std::size_t outLeft = sizeof outBuf;
    if (::iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return std::nullopt;
    return std::string(outBuf, static_cast<std::size_t>(outp - outBuf));
  }

 private:
  iconv_t cd_;
};

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

}  // namespace

bool IsUtf8(std::string_view codeset) {
  const std::string u = Upper(codeset);
  return u == "UTF-8" || u == "UTF8";
}

Charset MakeCharset(std::string_view codeset, std::string_view acsc, std::string_view smacs, std::string_view rmacs) {
  Charset cs;
  const std::string name(codeset);
  Converter toLocale(name.c_str(), "UTF-8"), fromLocale("UTF-8", name.c_str());
  // acsc pairs a VT100 character with the one this terminal draws it by.
  std::array<char, 128> acsMap{};
  if (!smacs.empty() && !rmacs.empty())
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
      if (static_cast<unsigned char>(acsc[i]) < 128) acsMap[static_cast<unsigned char>(acsc[i])] = acsc[i + 1];
  cs.smacs = smacs;
  cs.rmacs = rmacs;

  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    std::string& out = cs.text[b];
    const char ascii = kNearestAscii[b];
    if (b >= 32 && b < 127) {
      out = std::string(1, static_cast<char>(b));
      continue;
    }
    const char vt = AcsFor(b);
    const char drawn = vt != 0 ? acsMap[static_cast<unsigned char>(vt)] : 0;
    std::string utf8;
    pc::AppendUtf8(utf8, b == 0 ? U' ' : pc::kCp437[b]);
    const auto local = toLocale.Convert(utf8);
    const bool localOne = local && local->size() == 1 && static_cast<unsigned char>((*local)[0]) >= 0x20;
    if (drawn != 0 && (IsLineOrBlock(b) || !localOne)) {
      out = std::string(1, drawn);
      cs.acs[b] = true;
    } else if (localOne) {
      out = *local;
    } else if (b == 219) {
      out = " ";
      cs.blockAsBlank = true;
    } else {
      out = std::string(1, ascii);
    }
  }

  for (int v = 0x80; v < 0x100; ++v) {
    const char c = static_cast<char>(v);
    const auto utf8 = fromLocale.Convert(std::string_view(&c, 1));
    std::uint8_t b = 0;
    if (utf8) {
      std::size_t i = 0;
      if (const auto cp = pc::FromUnicode(pc::DecodeUtf8(*utf8, i)); cp && *cp >= 0x80) b = *cp;
    }
    cs.input[static_cast<std::size_t>(v - 0x80)] = b;
  }
  return cs;
}

std::string LocaleCodeset() {
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) {
    // A locale named but not installed: go by its name.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v == nullptr || *v == '\0') continue;
      const std::string u = Upper(v);
      return u.find("UTF-8") != std::string::npos || u.find("UTF8") != std::string::npos ? "UTF-8" : "ANSI_X3.4-1968";
    }
    return "ANSI_X3.4-1968";
  }
  std::string name = ::nl_langinfo_l(CODESET, loc);
  ::freelocale(loc);
  return name;
}

}  // namespace host::term
