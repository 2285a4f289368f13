#include "host/headless/wav.h"

#include <cstring>

#include "pc/sound.h"
#include "util/file_io.h"

namespace host {

namespace {

constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBits = 16;
constexpr std::uint32_t kBlock = kChannels * kBits / 8;
constexpr std::size_t kHeader = 44;

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

}  // namespace

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& frames) {
  // The format counts its bytes in 32 bits: six hours of sound.
  if (frames.size() * sizeof(std::int16_t) > 0xFFFFFFFFu - 36) return false;
  const auto dataBytes = static_cast<std::uint32_t>(frames.size() * sizeof(std::int16_t));
  std::string out;
  out.reserve(kHeader + dataBytes);
  out += "RIFF";
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, kChannels);
  Put32(out, pc::kSampleRate);
  Put32(out, pc::kSampleRate * kBlock);
  Put16(out, kBlock);
  Put16(out, kBits);
  out += "data";
  Put32(out, dataBytes);
  for (const std::int16_t s : frames) Put16(out, static_cast<std::uint16_t>(s));
  return util::WriteFile(path, out);
}

std::optional<std::vector<std::int16_t>> ReadWav(const std::string& path) {
  std::vector<std::uint8_t> in;
  if (!util::ReadFile(path, in) || in.size() < kHeader) return std::nullopt;
  const std::uint8_t* p = in.data();
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVEfmt ", 8) != 0 || Get32(p + 16) != 16 ||
      Get16(p + 20) != 1 || Get16(p + 22) != kChannels || Get32(p + 24) != pc::kSampleRate ||
      Get16(p + 32) != kBlock || Get16(p + 34) != kBits || std::memcmp(p + 36, "data", 4) != 0)
    return std::nullopt;
  const std::uint32_t bytes = Get32(p + 40);
  if (bytes % kBlock != 0 || in.size() - kHeader < bytes || Get32(p + 4) != 36 + bytes) return std::nullopt;
  std::vector<std::int16_t> frames(bytes / 2);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<std::int16_t>(Get16(p + kHeader + 2 * i));
  return frames;
}

}  // namespace host
