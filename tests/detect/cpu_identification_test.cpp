// The CPU identification library: the names it makes from what libcpuid or
// the operating system tells, for processors known and unknown, and the
// shape of this computer's own answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "detect/cpu_identification.h"
#include "support/system_fixture.h"

namespace {

using detect::CpuFacts;

struct NameCase {
  const char* name;
  CpuFacts facts;
  const char* cpu;
  const char* fpu;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

CpuFacts Facts(const char* vendor, const char* brand, const char* codename, int family, int model, bool fpu,
               std::vector<std::string> vector) {
  CpuFacts f;
  f.vendor = vendor;
  f.brand = brand;
  f.codename = codename;
  f.machine = "x86_64";
  f.family = family;
  f.model = model;
  f.fpu = fpu;
  f.vector = std::move(vector);
  return f;
}

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, ReadAsALine) {
  EXPECT_EQ(detect::CpuNameFrom(GetParam().facts), GetParam().cpu);
  EXPECT_EQ(detect::FpuNameFrom(GetParam().facts), GetParam().fpu);
}

INSTANTIATE_TEST_SUITE_P(
    Detect, Names,
    ::testing::Values(
        NameCase{"BrandStringTrimmed",
                 Facts("GenuineIntel", "  Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz   ", "Kaby Lake-R", 6, 142, true,
                       {"SSE4.2", "AVX2"}),
                 "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz", "integrated x87 FPU with SSE4.2, AVX2"},
        NameCase{"NoBrandStringTheCodename", Facts("GenuineIntel", "", "Pentium MMX", 5, 4, true, {"MMX"}),
                 "Intel Pentium MMX", "integrated x87 FPU with MMX"},
        NameCase{"UnknownToLibcpuid", Facts("CyrixInstead", "", "Unknown Cyrix CPU", 5, 9, true, {}),
                 "Cyrix processor (family 5, model 9)", "integrated x87 FPU"},
        NameCase{"UnknownVendor", Facts("SomeNewVendr", "", "", 31, 2, false, {}),
                 "SomeNewVendr processor (family 31, model 2)", "none"},
        NameCase{"NothingKnownButTheArchitecture", Facts("", "", "", -1, -1, false, {}), "x86_64 processor", "none"}),
    [](const auto& p) { return std::string(p.param.name); });

constexpr const char* kX86Cpuinfo =
    "processor\t: 0\n"
    "vendor_id\t: AuthenticAMD\n"
    "cpu family\t: 25\n"
    "model\t\t: 1\n"
    "model name\t: AMD EPYC 7763 64-Core Processor\n"
    "cpu MHz\t\t: 2445.406\n"
    "flags\t\t: fpu vme de pse tsc msr mmx fxsr sse sse2 ht syscall pni ssse3 fma cx16 sse4_1 sse4_2 avx avx2\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: something else\n"
    "cpu MHz\t\t: 1500.000\n";

constexpr const char* kArmCpuinfo =
    "processor\t: 0\n"
    "BogoMIPS\t: 48.00\n"
    "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 cpuid\n"
    "CPU implementer\t: 0x41\n"
    "CPU part\t: 0xd08\n"
    "\n";

TEST(Cpuinfo, AnX86ProcessorGivesItsNameClockAndExtensions) {
  const CpuFacts f = detect::CpuFactsFromCpuinfo(kX86Cpuinfo);
  EXPECT_EQ(detect::CpuNameFrom(f), "AMD EPYC 7763 64-Core Processor");
  EXPECT_EQ(detect::FpuNameFrom(f), "integrated x87 FPU with SSE4.2, AVX2");
  EXPECT_EQ(f.family, 25);
  EXPECT_EQ(detect::ClockFromCpuinfo(kX86Cpuinfo), 2445) << "the first processor's";
}

TEST(Cpuinfo, AnArmProcessorWithoutAModelNameStillGetsALine) {
  CpuFacts f = detect::CpuFactsFromCpuinfo(kArmCpuinfo);
  f.machine = "aarch64";  // as on that machine
  EXPECT_EQ(detect::CpuNameFrom(f), "aarch64 processor");
  EXPECT_EQ(detect::FpuNameFrom(f), "integrated FPU with NEON");
  EXPECT_EQ(detect::ClockFromCpuinfo(kArmCpuinfo), 0) << "no clock there";
}

TEST(Cpuinfo, NothingReadableGivesNoFacts) {
  const CpuFacts f = detect::CpuFactsFromCpuinfo("");
  EXPECT_FALSE(detect::CpuNameFrom(f).empty());
  EXPECT_EQ(detect::FpuNameFrom(f), "none");
  EXPECT_EQ(detect::ClockFromCpuinfo("garbage without colons"), 0);
}

// This computer's library, on a machine on virtual time: the headless host
// fixes the clock, so only the shape of the other answers is checked.
class ThisComputer : public testing_support::SystemTest {};

TEST_F(ThisComputer, AnswersInTheShapeTheReportPrints) {
  detect::UseCpuIdentification(nullptr);
  const std::string name = detect::CpuNameText();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 60u) << name;
  EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << name;
  EXPECT_EQ(name.find('|'), std::string::npos) << "would read as a colour code";
  const std::uint16_t mhz = detect::CpuClockMhz();
  EXPECT_LT(mhz, 20'000) << "a processor clock";
  const std::string fpu = detect::FpuNameText();
  EXPECT_TRUE(fpu.rfind("integrated", 0) == 0 || fpu == "none") << fpu;
  EXPECT_FALSE(detect::WeitekPresent());
}

}  // namespace
