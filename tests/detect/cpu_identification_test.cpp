// The CPU identification library: the names it makes from what libcpuid or
// the operating system tells, for processors known and unknown, and the
// shape of this computer's own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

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

// What the maths unit's name offers: the processor's extensions that the
// operating system saves the registers of and the kernel lists.
TEST(VectorExtensions, OnlyWhatTheProcessorTheSystemAndTheKernelAllOffer) {
  const std::set<std::string> kZen4 = {"mmx", "sse", "sse2", "pni", "ssse3", "sse4_1", "sse4_2", "avx", "avx2",
                                       "avx512f"};
  const std::set<std::string> kHaswell = {"mmx", "sse", "sse2", "pni", "ssse3", "sse4_1", "sse4_2", "avx", "avx2"};
  constexpr std::uint64_t kAll = 0xE7, kNoZmm = 0x07, kSseOnly = 0x03;
  struct {
    const char* name;
    std::set<std::string> processor;
    std::optional<std::uint64_t> xcr0;
    std::set<std::string> kernel;
    std::vector<std::string> expected;
  } cases[] = {
      {"everything offered", kZen4, kAll, kZen4, {"SSE4.2", "AVX2", "AVX-512"}},
      {"the kernel not asked", kZen4, kAll, {}, {"SSE4.2", "AVX2", "AVX-512"}},
      {"the system saves no ZMM registers", kZen4, kNoZmm, kZen4, {"SSE4.2", "AVX2"}},
      {"half the AVX-512 state saved", kZen4, 0x27, kZen4, {"SSE4.2", "AVX2"}},
      {"the system saves no YMM registers", kZen4, kSseOnly, kZen4, {"SSE4.2"}},
      {"XSAVE not enabled", kZen4, std::nullopt, {}, {"SSE4.2"}},
      {"the kernel leaves AVX-512 out", kZen4, kAll, kHaswell, {"SSE4.2", "AVX2"}},
      {"the kernel lists what the processor lacks", kHaswell, kAll, kZen4, {"SSE4.2", "AVX2"}},
      {"a 3DNow! processor without XSAVE", {"mmx", "3dnow", "sse"}, std::nullopt, {}, {"SSE", "3DNow!"}},
      {"nothing", {}, kAll, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect::VectorExtensions(detect::UsableVectorFlags(c.processor, c.xcr0, c.kernel)), c.expected)
        << c.name;
}

// Without libcpuid the kernel's list is all there is; it already leaves out
// what the kernel does not support.
TEST(Cpuinfo, TheMathsUnitNamesTheHighestExtensionOfEachFamily) {
  struct {
    const char* name;
    const char* field;  // "flags" on x86, "Features" on ARM
    const char* flags;
    const char* expected;
  } cases[] = {
      {"AVX-512", "flags", "fpu tsc mmx sse sse2 pni ssse3 sse4_1 sse4_2 avx avx2 avx512f avx512dq avx512bw",
       "integrated x87 FPU with SSE4.2, AVX2, AVX-512"},
      {"AVX2", "flags", "fpu mmx sse sse2 pni ssse3 sse4_1 sse4_2 avx avx2", "integrated x87 FPU with SSE4.2, AVX2"},
      {"AVX-512 variants without the foundation", "flags", "fpu sse sse2 avx avx512_vnni",
       "integrated x87 FPU with SSE2, AVX"},
      {"a Pentium MMX", "flags", "fpu vme de pse tsc msr mce cx8 mmx", "integrated x87 FPU with MMX"},
      {"a 486SX", "flags", "vme de pse", "none"},
      {"ARM with SVE2", "Features", "fp asimd sve sve2 sha3", "integrated FPU with NEON, SVE2"},
      {"ARM without floating point", "Features", "swp half thumb", "none"},
  };
  for (const auto& c : cases) {
    const std::string cpuinfo = std::string("processor\t: 0\n") + c.field + "\t\t: " + c.flags + "\n\n";
    EXPECT_EQ(detect::FpuNameFrom(detect::CpuFactsFromCpuinfo(cpuinfo)), c.expected) << c.name;
  }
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
  EXPECT_EQ(detect::CpuClockMhz(), host::HeadlessHost::kFixedClockMhz);
  const std::string fpu = detect::FpuNameText();
  EXPECT_TRUE(fpu.rfind("integrated", 0) == 0 || fpu == "none") << fpu;
  EXPECT_FALSE(detect::WeitekPresent());
}

// Whichever way the library asks, it offers what the kernel says is there.
TEST_F(ThisComputer, NamesTheVectorExtensionsTheKernelLists) {
  detect::UseCpuIdentification(nullptr);
  std::ifstream in("/proc/cpuinfo");
  const std::string cpuinfo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (cpuinfo.empty()) GTEST_SKIP() << "no /proc/cpuinfo here";
  const std::string kernels = detect::FpuNameFrom(detect::CpuFactsFromCpuinfo(cpuinfo));
  const std::string fpu = detect::FpuNameText();
  for (const char* extension : {"AVX-512", "AVX2", "SSE4.2", "NEON"})
    EXPECT_EQ(fpu.find(extension) != std::string::npos, kernels.find(extension) != std::string::npos)
        << extension << ": the library says \"" << fpu << "\", the kernel \"" << kernels << "\"";
}

// Measured on virtual time the clock means nothing, but it is still a figure.
class ThisComputerMeasured : public testing_support::SystemTest {
 protected:
  ThisComputerMeasured() : SystemTest(Measuring()) {}
  static host::HeadlessHost::Options Measuring() {
    host::HeadlessHost::Options o;
    o.clockMhz = 0;
    return o;
  }
};

TEST_F(ThisComputerMeasured, GivesAClockFigure) {
  detect::UseCpuIdentification(nullptr);
  EXPECT_LT(detect::CpuClockMhz(), 20'000) << "a processor clock";
}

}  // namespace
