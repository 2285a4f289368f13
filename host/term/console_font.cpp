/*
 * Talks to the console through ioctls and keeps its state at file level. Save reads the current
 * font and Unicode map into static buffers and sets gSaved last; Load needs that flag and sets
 * gLoaded once its own font is in. Restore acts only after a successful Load, on the descriptor
 * Save was given, so that must stay open until then.
 */
#include "host/term/console_font.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "pc/cp437.h"

namespace host::term::console_font {

namespace {

// Up to 512 glyphs of 32x32, as the console hands them out.
constexpr unsigned kMaxGlyphs = 512, kMaxSide = 32;
constexpr std::size_t kGlyphBytes = kMaxSide * kMaxSide / 8;
unsigned char gUserFont[kMaxGlyphs * kGlyphBytes];
console_font_op gUserOp{};
std::vector<unipair> gUserMap;
unsigned short gUserMapCount = 0;
int gFd = -1;
std::atomic<bool> gSaved{false}, gLoaded{false};

// Clears first, because PIO_UNIMAP adds to the map in force.
void PutMap(const unipair* entries, unsigned short count) {
  unimapinit init{};
  ::ioctl(gFd, PIO_UNIMAPCLR, &init);
  unimapdesc d{count, const_cast<unipair*>(entries)};
  ::ioctl(gFd, PIO_UNIMAP, &d);
}

}  // namespace

bool Save(int fd) {
  if (gSaved) return true;
  char type = 0;
  if (::ioctl(fd, KDGKBTYPE, &type) != 0) return false;
  console_font_op op{};
  op.op = KD_FONT_OP_GET;
  op.width = kMaxSide;
  op.height = kMaxSide;
  op.charcount = kMaxGlyphs;
  op.data = gUserFont;
  if (::ioctl(fd, KDFONTOP, &op) != 0) return false;
  // A map of the size the console reports.
  unimapdesc d{0, nullptr};
  ::ioctl(fd, GIO_UNIMAP, &d);  // fails with ENOMEM, giving the count
  // One spare entry keeps the buffer from being empty: 256 reported gives 257 slots. The next call
  // writes back the number filled.
  gUserMap.assign(d.entry_ct + 1u, unipair{});
  d.entries = gUserMap.data();
  d.entry_ct = static_cast<unsigned short>(gUserMap.size());
  if (::ioctl(fd, GIO_UNIMAP, &d) != 0) return false;
  gUserMapCount = d.entry_ct;
  gUserOp = op;
  // Restore passes this as it stands, with data still pointing at gUserFont.
  gUserOp.op = KD_FONT_OP_SET;
  gFd = fd;
  gSaved = true;
  return true;
}

bool Saved() { return gSaved; }

bool Load(const std::array<std::uint8_t, 4096>& font) {
  if (!gSaved) return false;
  static unsigned char data[256 * 32];
  std::memset(data, 0, sizeof data);
  // The console takes glyphs 32 bytes apart whatever their height: glyph 65 moves from offset 1040
  // to 2080.
  for (int c = 0; c < 256; ++c) std::memcpy(data + 32 * c, font.data() + 16 * c, 16);
  console_font_op op{};
  op.op = KD_FONT_OP_SET;
  op.width = 8;
  op.height = 16;
  op.charcount = 256;
  op.data = data;
  if (::ioctl(gFd, KDFONTOP, &op) != 0) return false;
  static std::vector<unipair> map;
  if (map.empty())
    for (int b = 1; b < 256; ++b)
      map.push_back(unipair{static_cast<unsigned short>(pc::kCp437[static_cast<std::size_t>(b)]),
                            static_cast<unsigned short>(b)});
  PutMap(map.data(), static_cast<unsigned short>(map.size()));
  gLoaded = true;
  return true;
}

void Restore() {
  if (!gLoaded.exchange(false)) return;
  ::ioctl(gFd, KDFONTOP, &gUserOp);
  PutMap(gUserMap.data(), gUserMapCount);
}

}  // namespace host::term::console_font
