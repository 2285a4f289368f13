// What the machine answers the start-up report's probes: the VESA BIOS, the
// multiplex interrupt about Windows, and the DOS time that seeds the bar.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "support/machine_fixture.h"

namespace {

using host::HeadlessHost;
using testing_support::MachineTest;

pc::Regs Call(pc::Machine& m, std::uint8_t vector, std::uint16_t ax, void* buffer = nullptr) {
  pc::Regs r;
  r.ax = ax;
  r.buffer = buffer;
  m.Int(vector, r);
  return r;
}

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The zero-terminated text a far pointer in the block points at.
std::string FarText(pc::Machine& m, const std::uint8_t* farPointer) {
  const std::uint8_t* segment = m.Segment(Word(farPointer + 2));
  if (segment == nullptr) return "<no memory at " + std::to_string(Word(farPointer + 2)) + ">";
  return reinterpret_cast<const char*>(segment + Word(farPointer));
}

TEST(VesaBios, FillsAVbeControllerBlockWhenTheHostHasOne) {
  HeadlessHost::Options o;
  o.vesa = true;
  HeadlessHost host(o);
  std::array<std::uint8_t, 512> block;
  block.fill(0xEE);
  const pc::Regs r = Call(host.Machine(), 0x10, 0x4F00, block.data());
  EXPECT_EQ(r.ax, 0x004F) << "supported (AL 4Fh) and successful (AH 0)";
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "VESA");
  EXPECT_EQ(Word(&block[4]), 0x0200);
  EXPECT_EQ(FarText(host.Machine(), &block[6]), "Emulated VGA") << "the OEM string lies in the video ROM";
  const std::uint8_t* modes = host.Machine().Segment(Word(&block[0x10])) + Word(&block[0x0E]);
  EXPECT_EQ(Word(modes), 0xFFFF) << "the mode list ends at once";
  EXPECT_EQ(Word(&block[0x12]), 4) << "256 KB";
  EXPECT_FALSE(FarText(host.Machine(), &block[0x16]).empty()) << "vendor";
  EXPECT_FALSE(FarText(host.Machine(), &block[0x1A]).empty()) << "product";
  EXPECT_EQ(block[511], 0) << "the whole block is written";
}

TEST(VesaBios, WithoutOneTheCallChangesNothing) {
  HeadlessHost host;  // as the terminal: no VESA
  std::array<std::uint8_t, 512> block{};
  const pc::Regs r = Call(host.Machine(), 0x10, 0x4F00, block.data());
  EXPECT_EQ(r.ax, 0x4F00);
  EXPECT_EQ(block[0], 0);
}

struct WindowsCase {
  const char* name;
  pc::WindowsAnswer windows;
  std::uint16_t ax4680;            // AX after 4680h
  std::uint16_t ax1600;            // AX after 1600h
  std::uint16_t ax160A, bx160A, cx160A;
  friend void PrintTo(const WindowsCase& c, std::ostream* os) { *os << c.name; }
};

class Multiplex : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(Multiplex, AnswersAsThatWindowsWould) {
  const WindowsCase& c = GetParam();
  HeadlessHost::Options o;
  o.windows = c.windows;
  HeadlessHost host(o);
  EXPECT_EQ(Call(host.Machine(), 0x2F, 0x4680).ax, c.ax4680);
  EXPECT_EQ(Call(host.Machine(), 0x2F, 0x1600).ax, c.ax1600);
  pc::Regs r;
  r.ax = 0x160A;
  r.bx = 0x1234;
  r.cx = 0x5678;
  host.Machine().Int(0x2F, r);
  EXPECT_EQ(r.ax, c.ax160A);
  EXPECT_EQ(r.bx, c.bx160A);
  EXPECT_EQ(r.cx, c.cx160A);
}

INSTANTIATE_TEST_SUITE_P(
    Pc, Multiplex,
    ::testing::Values(WindowsCase{"NotRunning", {}, 0x4680, 0x1600, 0x160A, 0x1234, 0x5678},
                      WindowsCase{"Windows30Real", {3, 0, 1}, 0x0000, 0x1600, 0x160A, 0x1234, 0x5678},
                      WindowsCase{"Windows31Standard", {3, 10, 2}, 0x0000, 0x1600, 0x0000, 0x030A, 0x0002},
                      WindowsCase{"Windows31Enhanced", {3, 10, 3}, 0x4680, 0x0A03, 0x0000, 0x030A, 0x0003},
                      WindowsCase{"Windows95", {4, 0, 3}, 0x4680, 0x0004, 0x0000, 0x0400, 0x0003}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DosTime, TellsTheTimeOfDayAndRunsOnWithTheClock) {
  HeadlessHost::Options o;
  o.timeOfDayUs = ((13ull * 60 + 59) * 60 + 58) * 1'000'000 + 120'000;  // 13:59:58.12
  HeadlessHost host(o);
  pc::Regs r = Call(host.Machine(), 0x21, 0x2C00);
  EXPECT_EQ(r.ch(), 13);
  EXPECT_EQ(r.cl(), 59);
  EXPECT_EQ(r.dh(), 58);
  EXPECT_EQ(r.dl(), 12);
  host.Advance(2'500'000);
  r = Call(host.Machine(), 0x21, 0x2C00);
  EXPECT_EQ(r.ch(), 14);
  EXPECT_EQ(r.cl(), 0);
  EXPECT_EQ(r.dh(), 0);
  EXPECT_EQ(r.dl(), 62);
}

}  // namespace
