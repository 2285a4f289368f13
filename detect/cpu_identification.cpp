#include "detect/cpu_identification.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "console/console.h"
#include "pc/pc.h"

#if VORLISK_HAVE_LIBCPUID
#include <libcpuid.h>
#endif

namespace detect {

namespace {

#if VORLISK_HAVE_LIBCPUID
// Long enough for libcpuid's measurement to be good to a MHz or two, short
// enough that the report does not seem to hang.
constexpr std::uint16_t kMeasureMs = 200;
#endif

std::string Trimmed(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string VendorName(const std::string& vendorString) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"GenuineIntel", "Intel"},     {"AuthenticAMD", "AMD"},      {"HygonGenuine", "Hygon"},
      {"CyrixInstead", "Cyrix"},     {"CentaurHauls", "Centaur"},  {"Shanghai", "Zhaoxin"},
      {"GenuineTMx86", "Transmeta"}, {"NexGenDriven", "NexGen"},   {"RiseRiseRise", "Rise"},
      {"SiS SiS SiS", "SiS"},        {"UMC UMC UMC", "UMC"},       {"Geode by NSC", "National Semiconductor"},
  };
  const std::string v = Trimmed(vendorString);
  for (const auto& [id, name] : kNames)
    if (v == id) return name;
  return v;
}

// Each row a family of vector extensions, highest first; the first one a
// processor has stands for its family. Named as /proc/cpuinfo names them.
struct Extension {
  const char* flag;
  const char* name;
};
const std::vector<std::vector<Extension>>& Ladders() {
  static const std::vector<std::vector<Extension>> kLadders = {
      {{"sse4_2", "SSE4.2"},
       {"sse4_1", "SSE4.1"},
       {"ssse3", "SSSE3"},
       {"pni", "SSE3"},
       {"sse2", "SSE2"},
       {"sse", "SSE"},
       {"mmx", "MMX"}},
      {{"3dnow", "3DNow!"}},
      {{"avx2", "AVX2"}, {"avx", "AVX"}},
      {{"avx512f", "AVX-512"}},
      {{"asimd", "NEON"}, {"neon", "NEON"}},
      {{"sve2", "SVE2"}, {"sve", "SVE"}},
  };
  return kLadders;
}

std::string MachineName() {
  utsname u{};
  return uname(&u) == 0 ? std::string(u.machine) : std::string();
}

// Through stdio, not streams: the program then carries no locale machinery.
std::string ReadFile(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

// The fields of the first processor in /proc/cpuinfo.
std::vector<std::pair<std::string, std::string>> FirstProcessor(std::string_view cpuinfo) {
  std::vector<std::pair<std::string, std::string>> fields;
  bool seenProcessor = false;
  while (!cpuinfo.empty()) {
    const auto end = cpuinfo.find('\n');
    const std::string line(cpuinfo.substr(0, end));
    cpuinfo.remove_prefix(end == std::string_view::npos ? cpuinfo.size() : end + 1);
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      if (Trimmed(line).empty() && seenProcessor) break;
      continue;
    }
    std::string key = Trimmed(line.substr(0, colon));
    if (key == "processor") {
      if (seenProcessor) break;
      seenProcessor = true;
    }
    fields.emplace_back(std::move(key), Trimmed(line.substr(colon + 1)));
  }
  return fields;
}

std::string Field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view key) {
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return {};
}

std::set<std::string> Words(const std::string& s) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  std::set<std::string> words;
  for (auto at = s.find_first_not_of(kSpace); at != std::string::npos; at = s.find_first_not_of(kSpace, at)) {
    const auto end = s.find_first_of(kSpace, at);
    words.insert(s.substr(at, end - at));
    at = end;
  }
  return words;
}

std::uint16_t ToMhz(double mhz) {
  if (!(mhz > 0)) return 0;
  return static_cast<std::uint16_t>(std::min(65535.0, std::round(mhz)));
}

// This computer's answers.
class HostCpu final : public CpuIdentification {
 public:
  std::string CpuNameText() override { return CpuNameFrom(Facts()); }
  std::uint16_t CpuClockMhz() override {
#if VORLISK_HAVE_LIBCPUID
    Facts();
    if (const std::uint16_t fixed = pc::Pc().FixedClockMhz()) {
      // The report keeps the pace a measurement gives it.
      if (libcpuid_ && tsc_) console::WaitMs(kMeasureMs);
      return fixed;
    }
    if (libcpuid_) {
      int mhz = -1;
      if (tsc_) {
        // Counted against the precise clock while the machine waits, so the
        // screen shows the line so far all the while.
        cpu_mark_t mark{};
        cpu_tsc_mark(&mark);
        console::WaitMs(kMeasureMs);
        cpu_tsc_unmark(&mark);
        mhz = cpu_clock_by_mark(&mark);
      }
      if (mhz <= 0) mhz = cpu_clock_by_os();
      if (mhz > 0) return ToMhz(mhz);
    }
#else
    if (const std::uint16_t fixed = pc::Pc().FixedClockMhz()) return fixed;
#endif
    if (const std::uint16_t mhz = ClockFromCpuinfo(ReadFile("/proc/cpuinfo"))) return mhz;
    // Where the processor lists no clock, its frequency driver may.
    const std::string khz = Trimmed(ReadFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    return khz.empty() ? 0 : ToMhz(std::strtod(khz.c_str(), nullptr) / 1000.0);
  }
  std::string FpuNameText() override { return FpuNameFrom(Facts()); }
  bool WeitekPresent() override { return false; }  // no processor since the 486 takes one

 private:
  bool known_ = false;
  CpuFacts facts_;
#if VORLISK_HAVE_LIBCPUID
  bool libcpuid_ = false;
  bool tsc_ = false;

#endif

  const CpuFacts& Facts() {
    if (known_) return facts_;
    known_ = true;
#if VORLISK_HAVE_LIBCPUID
    // libcpuid's warnings would land on the terminal the program draws on.
    cpuid_set_warn_function([](const char*) {});
    cpu_raw_data_t raw{};
    cpu_id_t id{};
    if (cpuid_present() && cpuid_get_raw_data(&raw) == 0 && cpu_identify(&raw, &id) == 0) {
      libcpuid_ = true;
      tsc_ = id.flags[CPU_FEATURE_TSC] != 0;
      facts_ = FromLibcpuid(raw, id);
      return facts_;
    }
#endif
    facts_ = CpuFactsFromCpuinfo(ReadFile("/proc/cpuinfo"));
    return facts_;
  }

#if VORLISK_HAVE_LIBCPUID
  static CpuFacts FromLibcpuid(const cpu_raw_data_t& raw, const cpu_id_t& id) {
    CpuFacts f;
    f.vendor = id.vendor_str;
    f.brand = id.brand_str;
    f.codename = id.cpu_codename;
    f.machine = MachineName();
    f.family = id.ext_family;
    f.model = id.ext_model;
    f.fpu = id.flags[CPU_FEATURE_FPU] != 0;
    f.x87 = true;
    static const std::pair<cpu_feature_t, const char*> kFlags[] = {
        {CPU_FEATURE_MMX, "mmx"},       {CPU_FEATURE_SSE, "sse"},       {CPU_FEATURE_SSE2, "sse2"},
        {CPU_FEATURE_PNI, "pni"},       {CPU_FEATURE_SSSE3, "ssse3"},   {CPU_FEATURE_SSE4_1, "sse4_1"},
        {CPU_FEATURE_SSE4_2, "sse4_2"}, {CPU_FEATURE_3DNOW, "3dnow"},   {CPU_FEATURE_AVX, "avx"},
        {CPU_FEATURE_AVX2, "avx2"},     {CPU_FEATURE_AVX512F, "avx512f"},
    };
    std::set<std::string> flags;
    for (const auto& [feature, name] : kFlags)
      if (id.flags[feature]) flags.insert(name);
    // libcpuid reads leaf 7 for some vendors only (AVX-512 on AMD goes
    // unseen): the raw bits say it for all.
    constexpr int kEbx = 1, kEcx = 2;
    if (raw.basic_cpuid[0][0] >= 7) {
      if (raw.basic_cpuid[7][kEbx] & (1u << 5)) flags.insert("avx2");
      if (raw.basic_cpuid[7][kEbx] & (1u << 16)) flags.insert("avx512f");
    }
    std::optional<std::uint64_t> xcr0;
#if defined(__x86_64__) || defined(__i386__)
    if (raw.basic_cpuid[1][kEcx] & (1u << 27)) xcr0 = ReadXcr0();  // OSXSAVE: the system enabled XSAVE
#endif
    const std::string kernelFlags = Field(FirstProcessor(ReadFile("/proc/cpuinfo")), "flags");
    f.vector = VectorExtensions(UsableVectorFlags(flags, xcr0, Words(kernelFlags)));
    return f;
  }

#if defined(__x86_64__) || defined(__i386__)
  static std::uint64_t ReadXcr0() {
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<std::uint64_t>(hi) << 32 | lo;
  }
#endif
#endif
};

CpuIdentification* gLibrary = nullptr;

}  // namespace

CpuIdentification& CpuLibrary() {
  static HostCpu host;
  return gLibrary ? *gLibrary : host;
}

void UseCpuIdentification(CpuIdentification* library) { gLibrary = library; }

std::string CpuNameText() { return CpuLibrary().CpuNameText(); }
std::uint16_t CpuClockMhz() { return CpuLibrary().CpuClockMhz(); }
std::string FpuNameText() { return CpuLibrary().FpuNameText(); }
bool WeitekPresent() { return CpuLibrary().WeitekPresent(); }

std::string CpuNameFrom(const CpuFacts& f) {
  if (std::string brand = Trimmed(f.brand); !brand.empty()) return brand;
  const std::string vendor = VendorName(f.vendor);
  const std::string codename = Trimmed(f.codename);
  if (!codename.empty() && codename.rfind("Unknown", 0) != 0) {
    // libcpuid's names leave the vendor out ("Pentium MMX", "K6-2").
    return vendor.empty() || codename.rfind(vendor, 0) == 0 ? codename : vendor + " " + codename;
  }
  std::string name = !vendor.empty() ? vendor + " processor" : !f.machine.empty() ? f.machine + " processor"
                                                                                  : "unidentified processor";
  if (f.family >= 0 && f.model >= 0)
    name += " (family " + std::to_string(f.family) + ", model " + std::to_string(f.model) + ")";
  return name;
}

std::string FpuNameFrom(const CpuFacts& f) {
  if (!f.fpu) return "none";
  std::string name = f.x87 ? "integrated x87 FPU" : "integrated FPU";
  for (std::size_t i = 0; i < f.vector.size(); ++i) name += (i == 0 ? " with " : ", ") + f.vector[i];
  return name;
}

std::vector<std::string> VectorExtensions(const std::set<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& ladder : Ladders())
    for (const Extension& e : ladder)
      if (flags.count(e.flag)) {
        out.emplace_back(e.name);
        break;
      }
  return out;
}

std::set<std::string> UsableVectorFlags(const std::set<std::string>& processor, std::optional<std::uint64_t> xcr0,
                                        const std::set<std::string>& kernel) {
  // The XCR0 state each extension's registers need: SSE and AVX halves, and
  // for AVX-512 the mask registers and both halves of the ZMM file too.
  constexpr std::uint64_t kAvxState = 0x06, kAvx512State = 0xE6;
  std::set<std::string> out;
  for (const std::string& flag : processor) {
    if (!kernel.empty() && !kernel.count(flag)) continue;
    const bool avx512 = flag.rfind("avx512", 0) == 0;
    const bool avx = !avx512 && flag.rfind("avx", 0) == 0;
    if (avx512 && (!xcr0 || (*xcr0 & kAvx512State) != kAvx512State)) continue;
    if (avx && (!xcr0 || (*xcr0 & kAvxState) != kAvxState)) continue;
    out.insert(flag);
  }
  return out;
}

CpuFacts CpuFactsFromCpuinfo(std::string_view cpuinfo) {
  const auto fields = FirstProcessor(cpuinfo);
  CpuFacts f;
  f.machine = MachineName();
  f.vendor = Field(fields, "vendor_id");
  f.brand = Field(fields, "model name");
  if (f.brand.empty()) f.brand = Field(fields, "Processor");  // older ARM kernels
  if (f.brand.empty()) f.brand = Field(fields, "cpu");        // PowerPC
  const std::string family = Field(fields, "cpu family"), model = Field(fields, "model");
  if (!family.empty() && !model.empty()) {
    f.family = std::atoi(family.c_str());
    f.model = std::atoi(model.c_str());
  }
  const std::string x86Flags = Field(fields, "flags");
  const std::set<std::string> flags = Words(x86Flags.empty() ? Field(fields, "Features") : x86Flags);
  // x86 kernels list "flags", with "fpu" for the x87; ARM ones "Features",
  // with "fp" or "vfp..." for the floating-point unit.
  f.x87 = !x86Flags.empty();
  f.fpu = std::any_of(flags.begin(), flags.end(),
                      [](const std::string& w) { return w == "fpu" || w == "fp" || w.rfind("vfp", 0) == 0; });
  f.vector = VectorExtensions(flags);
  return f;
}

std::uint16_t ClockFromCpuinfo(std::string_view cpuinfo) {
  const auto fields = FirstProcessor(cpuinfo);
  std::string mhz = Field(fields, "cpu MHz");
  if (mhz.empty()) mhz = Field(fields, "clock");  // PowerPC: "3000.000000MHz"
  return mhz.empty() ? 0 : ToMhz(std::strtod(mhz.c_str(), nullptr));
}

}  // namespace detect
