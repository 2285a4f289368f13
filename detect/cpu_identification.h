// The CPU and maths-unit identification library the report asks, in this
// order: the processor's name, its clock in whole MHz, the maths unit's name,
// and whether a Weitek coprocessor is fitted. This computer's answers come
// from libcpuid where it can be used and from the operating system's
// processor information otherwise; a test may put its own library in.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace detect {

class CpuIdentification {
 public:
  virtual ~CpuIdentification() = default;
  virtual std::string CpuNameText() = 0;
  // May take a while: the clock is measured.
  virtual std::uint16_t CpuClockMhz() = 0;
  virtual std::string FpuNameText() = 0;
  virtual bool WeitekPresent() = 0;
};

// The library the report uses: this computer's unless one was put in.
CpuIdentification& CpuLibrary();
// Puts a library in (nullptr: this computer's again). For tests.
void UseCpuIdentification(CpuIdentification* library);

// The four calls, through CpuLibrary().
std::string CpuNameText();
std::uint16_t CpuClockMhz();
std::string FpuNameText();
bool WeitekPresent();

// What the names are made from, whichever source told it.
struct CpuFacts {
  std::string vendor;    // the vendor string ("GenuineIntel"), or empty
  std::string brand;     // the processor's own brand string, or empty
  std::string codename;  // libcpuid's name for the model, or empty
  std::string machine;   // the architecture the system names ("x86_64")
  int family = -1, model = -1;
  bool fpu = false;
  bool x87 = true;                  // an x86 maths unit
  std::vector<std::string> vector;  // the highest vector extension of each family, in order
};

// The name texts, for any facts: a processor nobody knows still gets a line.
std::string CpuNameFrom(const CpuFacts& facts);
std::string FpuNameFrom(const CpuFacts& facts);

// A vector extension is there to use when the processor has it, the
// operating system saves its registers on a task switch (XCR0; nullopt when
// the system has not enabled XSAVE, which leaves no AVX at all) and the
// kernel lists it (an empty list: the kernel was not asked). Flags are named
// as /proc/cpuinfo names them ("sse4_2", "avx512f").
std::set<std::string> UsableVectorFlags(const std::set<std::string>& processor, std::optional<std::uint64_t> xcr0,
                                        const std::set<std::string>& kernel);
// The highest extension of each family among the flags ("SSE4.2", "AVX2",
// "AVX-512"), in the order the maths unit's name gives them.
std::vector<std::string> VectorExtensions(const std::set<std::string>& flags);

// The operating system's view, from the text of /proc/cpuinfo.
CpuFacts CpuFactsFromCpuinfo(std::string_view cpuinfo);
// The clock /proc/cpuinfo gives, in whole MHz; 0 when it gives none.
std::uint16_t ClockFromCpuinfo(std::string_view cpuinfo);

}  // namespace detect
