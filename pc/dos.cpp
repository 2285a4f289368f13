// Interrupt 21h: the date and the time, the file handles (the files
// themselves are dos_files.cpp's), and the end of the program.
#include <chrono>
#include <ctime>

#include "pc/pc.h"

namespace pc {

namespace {
constexpr std::uint16_t kStandardOutput = 1;
constexpr std::uint16_t kStandardError = 2;

void Answer(Regs& r, const DosFiles::Result& result) {
  r.cf = !result.ok;
  r.ax = result.value;
}
}  // namespace

std::uint64_t HostLink::LocalTimeUs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto sub = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
  return (static_cast<std::uint64_t>(tm.tm_hour) * 3600 + static_cast<std::uint64_t>(tm.tm_min) * 60 +
          static_cast<std::uint64_t>(tm.tm_sec)) * 1'000'000 + static_cast<std::uint64_t>(sub);
}

void Machine::Dos(Regs& r) {
  switch (r.ah()) {
    case 0x2A: {
      const Date d = host_.LocalDate();
      r.cx = static_cast<std::uint16_t>(d.year);
      r.set_dh(static_cast<std::uint8_t>(d.month));
      r.set_dl(static_cast<std::uint8_t>(d.day));
      r.set_al(static_cast<std::uint8_t>(d.weekday));
      break;
    }
    case 0x2C: {
      constexpr std::uint64_t kDayUs = 86'400'000'000;
      const std::uint64_t t = host_.LocalTimeUs() % kDayUs;
      const std::uint64_t seconds = t / 1'000'000;
      r.set_ch(static_cast<std::uint8_t>(seconds / 3600));
      r.set_cl(static_cast<std::uint8_t>(seconds / 60 % 60));
      r.set_dh(static_cast<std::uint8_t>(seconds % 60));
      r.set_dl(static_cast<std::uint8_t>(t / 10'000 % 100));
      break;
    }
    case 0x3C: {
      // DS:DX: an ASCIIZ name.
      const char* name = static_cast<const char*>(r.farPtr);
      Answer(r, name ? files_.Create(name) : DosFiles::Result{false, dos_error::kPathNotFound});
      break;
    }
    case 0x3E: Answer(r, files_.Close(r.bx)); break;
    case 0x40: DosWrite(r); break;
    case 0x4C: Exit(r.al());
    case 0x68: Answer(r, files_.Commit(r.bx)); break;
    default:
      r.cf = true;
      r.ax = 1;  // invalid function
  }
}

void Machine::DosWrite(Regs& r) {
  const auto* data = static_cast<const std::uint8_t*>(r.farPtr);
  if (data == nullptr && r.cx != 0) {
    Answer(r, {false, dos_error::kWriteFault});
    return;
  }
  if (r.bx == kStandardOutput) {
    for (std::uint16_t i = 0; i < r.cx; ++i) Teletype(data[i]);
    Answer(r, {true, r.cx});
  } else if (r.bx == kStandardError) {
    standardError_.append(reinterpret_cast<const char*>(data), r.cx);
    Answer(r, {true, r.cx});
  } else {
    Answer(r, files_.Write(r.bx, data, r.cx));
  }
}

}  // namespace pc
