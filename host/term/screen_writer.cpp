#include "host/term/screen_writer.h"

#include <charconv>

#include "host/term/charset.h"
#include "pc/cp437.h"

namespace host::term {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kVgaToAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> len{};
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      std::string s;
      pc::AppendUtf8(s, b == 0 ? U' ' : pc::kCp437[static_cast<std::size_t>(b)]);
      const auto i = static_cast<std::size_t>(b);
      len[i] = static_cast<std::uint8_t>(s.size());
      for (std::size_t k = 0; k < s.size() && k < 4; ++k) bytes[i][k] = s[k];
    }
  }
};

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

void AppendNumber(std::string& out, int v) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendHex2(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void AppendRgbSgr(std::string& out, pc::Pixel rgb, bool fg) {
  out += fg ? "38;2;" : "48;2;";
  AppendNumber(out, static_cast<int>((rgb >> 16) & 0xFF));
  out += ';';
  AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  AppendNumber(out, static_cast<int>(rgb & 0xFF));
}

}  // namespace

std::string_view GlyphUtf8(std::uint8_t ch) {
  const GlyphTable& g = Glyphs();
  return {g.bytes[ch].data(), g.len[ch]};
}

void ScreenWriter::SetMode(ColourMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Invalidate();
}

void ScreenWriter::SetCharset(const Charset* charset) {
  charset_ = charset;
  Invalidate();
}

void ScreenWriter::AppendGlyph(std::uint8_t ch, std::string& out) {
  if (charset_ == nullptr) {
    out += GlyphUtf8(ch);
    return;
  }
  const int acs = charset_->acs[ch] ? 1 : 0;
  if (acs != acs_) {
    out += acs ? charset_->smacs : charset_->rmacs;
    acs_ = acs;
  }
  out += charset_->text[ch];
}

void ScreenWriter::SetOrigin(int row, int col) {
  if (row == originRow_ && col == originCol_) return;
  originRow_ = row;
  originCol_ = col;
  Invalidate();
}

void ScreenWriter::Invalidate() {
  valid_ = false;
  fgKnown_ = bgKnown_ = false;
  curRow_ = curCol_ = -1;
  cursorKnown_ = false;
  acs_ = -1;
}

std::uint32_t ScreenWriter::KeyOf(std::uint8_t colour, const TermFrame& f) const {
  switch (mode_) {
    case ColourMode::Palette16: return colour;
    case ColourMode::Indexed256: return Nearest256(f.colours[colour]);
    // The terminal's own table is in ANSI order (red before blue).
    case ColourMode::Basic16: return kVgaToAnsi[NearestBasic(f.colours[colour], false)];
    case ColourMode::Basic8: return kVgaToAnsi[NearestBasic(f.colours[colour], true)];
    case ColourMode::Direct24: break;
  }
  return f.colours[colour];
}

ScreenWriter::Shown ScreenWriter::ShownOf(const TermCell& c, const TermFrame& f) const {
  Shown s{c.ch, KeyOf(c.fg, f), KeyOf(c.bg, f)};
  // What cannot be seen is not kept: a character in its background colour is
  // a blank, a blank has no foreground, a full block no background.
  if (s.ch == kFullBlock) {
    s.bg = s.fg;
    return s;
  }
  if (s.fg == s.bg) s.ch = kBlank;
  if (s.ch == kBlank) s.fg = s.bg;
  return s;
}

void ScreenWriter::AppendColour(std::uint32_t key, bool fg, std::string& out) const {
  switch (mode_) {
    case ColourMode::Direct24:
      AppendRgbSgr(out, key, fg);
      return;
    case ColourMode::Indexed256:
      out += fg ? "38;5;" : "48;5;";
      AppendNumber(out, static_cast<int>(key));
      return;
    case ColourMode::Basic16:
    case ColourMode::Basic8:
    case ColourMode::Palette16:
      if (fg && syntax_ == PaletteSyntax::LinuxConsole) {
        // The console takes 90-97 as bold (bright) and keeps the bold for
        // a later 30-37: say the intensity each time.
        out += key >= 8 && key != kTrueBlack ? "1;" : "22;";
        if (key == kTrueBlack) out += "38;5;16";
        else AppendNumber(out, static_cast<int>(30 + key % 8));
        return;
      }
      if (key == kTrueBlack) {
        out += fg ? "38;5;16" : "48;5;16";
      } else if (key < 8) {
        AppendNumber(out, static_cast<int>((fg ? 30 : 40) + key));
      } else {
        AppendNumber(out, static_cast<int>((fg ? 90 : 100) + key - 8));
      }
      return;
  }
}

void ScreenWriter::SetPen(const Shown& s, std::string& out) {
  const bool needFg = s.ch != kBlank && (!fgKnown_ || penFg_ != s.fg);
  // Without a block character a block is a blank in its colour.
  const bool blockAsBlank = charset_ != nullptr && charset_->blockAsBlank;
  const bool needBg = (s.ch != kFullBlock || blockAsBlank) && (!bgKnown_ || penBg_ != s.bg);
  if (!needFg && !needBg) return;
  out += "\x1b[";
  if (needFg) {
    AppendColour(s.fg, true, out);
    penFg_ = s.fg;
    fgKnown_ = true;
  }
  if (needBg) {
    if (needFg) out += ';';
    AppendColour(s.bg, false, out);
    penBg_ = s.bg;
    bgKnown_ = true;
  }
  out += 'm';
}

void ScreenWriter::MoveTo(int row, int col, std::string& out) {
  if (row == curRow_ && col == curCol_) return;
  if (row == curRow_ && curCol_ >= 0 && col > curCol_) {
    out += "\x1b[";
    if (col - curCol_ > 1) AppendNumber(out, col - curCol_);
    out += 'C';
  } else {
    out += "\x1b[";
    AppendNumber(out, row + originRow_ + 1);
    out += ';';
    AppendNumber(out, col + originCol_ + 1);
    out += 'H';
  }
  curRow_ = row;
  curCol_ = col;
}

void ScreenWriter::Update(const TermFrame& frame, std::string& out) {
  const std::size_t start = out.size();
  std::string body;

  if (mode_ == ColourMode::Palette16) {
    // The fade itself: rewrite the entries of the terminal's table that
    // changed, one sequence each.
    bool changed = false;
    for (int i = 0; i < 16; ++i) {
      const pc::Pixel rgb = frame.colours[static_cast<std::size_t>(i)];
      if (paletteKnown_ && palette_[static_cast<std::size_t>(i)] == rgb) continue;
      if (syntax_ == PaletteSyntax::LinuxConsole) {
        out += "\x1b]P";
        out += "0123456789abcdef"[i];
      } else {
        out += "\x1b]4;";
        AppendNumber(out, i);
        out += ";#";
      }
      AppendHex2(out, (rgb >> 16) & 0xFF);
      AppendHex2(out, (rgb >> 8) & 0xFF);
      AppendHex2(out, rgb & 0xFF);
      if (syntax_ == PaletteSyntax::Osc4) out += '\a';
      palette_[static_cast<std::size_t>(i)] = rgb;
      changed = true;
    }
    // xterm shows a changed entry only once it reads something after it;
    // the cursor's state, sent again, costs nothing elsewhere.
    if (changed && paletteKnown_ && cursorKnown_ && syntax_ == PaletteSyntax::Osc4)
      out += cursorShown_ ? "\x1b[?25h" : "\x1b[?25l";
    paletteKnown_ = true;
  }

  if (!valid_) {
    body += "\x1b[0m\x1b[2J";
    fgKnown_ = bgKnown_ = false;
    curRow_ = curCol_ = -1;
  }
  const bool hideWhileDrawing = !sync_ && cursorKnown_ && cursorShown_;
  bool hidden = false;
  for (int r = 0; r < pc::kRows; ++r) {
    for (int c = 0; c < pc::kCols; ++c) {
      const auto i = static_cast<std::size_t>(r * pc::kCols + c);
      const Shown s = ShownOf(frame.cells[i], frame);
      if (valid_ && shown_[i] == s) continue;
      if (hideWhileDrawing && !hidden) {
        body += "\x1b[?25l";
        hidden = true;
      }
      MoveTo(r, c, body);
      SetPen(s, body);
      AppendGlyph(s.ch, body);
      shown_[i] = s;
      // At the last column the terminal may hold the cursor for a wrap.
      curCol_ = c + 1 < pc::kCols ? c + 1 : -1;
      if (curCol_ < 0) curRow_ = -1;
    }
  }
  valid_ = true;
  if (acs_ == 1 && charset_ != nullptr) {
    body += charset_->rmacs;  // never left in the alternate set between updates
    acs_ = 0;
  }

  // The cursor, where and how the emulated one is.
  const bool wrote = !body.empty();
  if (frame.cursorShown) {
    if (wrote || !cursorKnown_ || !cursorShown_ || curRow_ != frame.cursorRow || curCol_ != frame.cursorCol)
      MoveTo(frame.cursorRow, frame.cursorCol, body);
    if (!cursorKnown_ || cursorBlock_ != frame.cursorBlock) body += frame.cursorBlock ? "\x1b[1 q" : "\x1b[3 q";
    if (!cursorKnown_ || !cursorShown_ || hidden) body += "\x1b[?25h";
  } else if (!cursorKnown_ || cursorShown_) {
    body += "\x1b[?25l";
  }
  if (frame.cursorShown) cursorBlock_ = frame.cursorBlock;
  cursorShown_ = frame.cursorShown;
  cursorKnown_ = true;

  if (body.empty()) return;
  if (sync_ && wrote) out += "\x1b[?2026h";
  out += body;
  if (sync_ && wrote) out += "\x1b[?2026l";
  (void)start;
}

std::uint8_t NearestBasic(pc::Pixel rgb, bool eight) {
  static constexpr pc::Pixel kStandard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  auto dist = [](pc::Pixel a, pc::Pixel b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      d += x * x;
    }
    return d;
  };
  std::uint8_t best = 0;
  for (std::uint8_t i = 1; i < (eight ? 8 : 16); ++i)
    if (dist(rgb, kStandard[i]) < dist(rgb, kStandard[best])) best = i;
  return best;
}

std::string LeaveOnNormalScreen(const TermFrame& frame, ColourMode mode, const Charset* charset, KeptAs as) {
  constexpr pc::Pixel kBlack = 0x000000, kLightGrey = 0xAAAAAA, kWhite = 0xFFFFFF;
  // A colour as the terminal is told it; empty: its own.
  auto colour = [mode](pc::Pixel rgb, bool fg) {
    std::string s;
    switch (mode) {
      case ColourMode::Direct24:
        AppendRgbSgr(s, rgb, fg);
        return s;
      case ColourMode::Indexed256:
        s = fg ? "38;5;" : "48;5;";
        AppendNumber(s, Nearest256(rgb));
        return s;
      case ColourMode::Palette16:
      case ColourMode::Basic16:
      case ColourMode::Basic8: {
        const int ansi = kVgaToAnsi[NearestBasic(rgb, mode == ColourMode::Basic8)];
        AppendNumber(s, (ansi < 8 ? (fg ? 30 : 40) : (fg ? 90 : 100) - 8) + ansi);
        return s;
      }
    }
    return s;
  };
  struct Pen {
    std::string fg, bg;
    bool bold = false;
    bool operator==(const Pen&) const = default;
  };
  const bool blockAsBlank = charset != nullptr && charset->blockAsBlank;
  const bool picture = as == KeptAs::Picture;

  int last = -1;
  for (int r = 0; r < pc::kRows; ++r)
    for (int c = 0; c < pc::kCols; ++c)
      if (frame.At(r, c).ch != kBlank || (picture && frame.Bg(frame.At(r, c)) != kBlack)) last = r;
  std::string out;
  bool inAcs = false;
  for (int r = 0; r <= last; ++r) {
    // Blanks on black at the end of a row of text are left to the terminal.
    int end = pc::kCols;
    while (!picture && end > 0 && frame.At(r, end - 1).ch == kBlank && frame.Bg(frame.At(r, end - 1)) == kBlack) --end;
    Pen pen;
    for (int c = 0; c < end; ++c) {
      const TermCell& cell = frame.At(r, c);
      std::uint8_t ch = cell.ch;
      const pc::Pixel f = frame.Fg(cell);
      pc::Pixel b = frame.Bg(cell);
      if (ch == kFullBlock && blockAsBlank) {
        ch = kBlank;
        b = f;
      } else if (ch == kFullBlock) {
        b = kBlack;  // hidden by the block: the terminal's own will do
      }
      if (ch != kFullBlock && f == b) ch = kBlank;  // nothing to see but the background
      Pen want;
      if (b != kBlack || picture) want.bg = colour(ch == kFullBlock ? f : b, false);
      if (picture) {
        // A blank keeps whatever foreground the pen has, once it has one.
        want.fg = ch == kBlank && !pen.fg.empty() ? pen.fg : colour(f, true);
      } else if (ch == kBlank) {
        want.fg = pen.fg;  // a blank keeps whatever foreground the pen has
        want.bold = pen.bold;
      } else if (want.bg.empty() && (f == kLightGrey || f == kWhite)) {
        want.bold = f == kWhite;
      } else {
        want.fg = colour(f, true);
      }
      if (want != pen) {
        std::string sgr;
        auto add = [&sgr](std::string_view part) {
          if (!sgr.empty()) sgr += ';';
          sgr += part;
        };
        if (want.bold != pen.bold) add(want.bold ? "1" : "22");
        if (want.fg != pen.fg) add(want.fg.empty() ? "39" : want.fg);
        if (want.bg != pen.bg) add(want.bg.empty() ? "49" : want.bg);
        out += "\x1b[" + sgr + "m";
        pen = want;
      }
      if (charset == nullptr) {
        out += GlyphUtf8(ch);
      } else {
        const bool acs = charset->acs[ch];
        if (acs != inAcs) out += acs ? charset->smacs : charset->rmacs;
        inAcs = acs;
        out += charset->text[ch];
      }
    }
    if (inAcs) out += charset->rmacs;
    inAcs = false;
    if (pen != Pen{}) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}

}  // namespace host::term
