// The machine description of this machine: gathers the facts through the platform layer and
// applies the machine rules to them.
#include "coding/machine_description.h"

#include <algorithm>
#include <cstring>

#include "coding/current_version_values.h"
#include "coding/machine_rules.h"
#include "platform/locale_format.h"
#include "platform/machine_facts.h"
#include "platform/registry.h"

namespace grx::machine {

namespace {

constexpr uint32_t kSpeedLoopIterations = 1'000'000;

// Read once per process: the count does not change while a program runs.
uint32_t ProcessorCount() {
  static const uint32_t count = platform::ProcessorCount();
  return count;
}

void CopyRegister(uint32_t value, char* to) { std::memcpy(to, &value, sizeof value); }

CpuIdentification ReadCpuIdentification() {
  CpuIdentification cpu;
  cpu.x86 = platform::IsX86Processor();
  if (!cpu.x86) return cpu;
  cpu.available = platform::IdentificationFlagToggles();
  if (!cpu.available) {
    cpu.alignment_check_toggles = platform::AlignmentCheckFlagToggles();
    return cpu;
  }
  const platform::CpuIdRegisters leaf0 = platform::CpuId(0);
  cpu.max_basic_leaf = leaf0.eax;
  CopyRegister(leaf0.ebx, cpu.vendor.data());
  CopyRegister(leaf0.edx, cpu.vendor.data() + 4);
  CopyRegister(leaf0.ecx, cpu.vendor.data() + 8);
  // Leaves above the highest one answer with another leaf's data, so they stay zero.
  if (cpu.max_basic_leaf >= 1) {
    const platform::CpuIdRegisters leaf1 = platform::CpuId(1);
    cpu.signature = leaf1.eax;
    cpu.features = leaf1.edx;
  }
  if (cpu.max_basic_leaf >= 2) {
    const platform::CpuIdRegisters leaf2 = platform::CpuId(2);
    cpu.leaf2 = {leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx};
  }
  if (platform::CpuId(0x80000000).eax >= 0x80000004) {
    for (uint32_t i = 0; i < 3; ++i) {
      const platform::CpuIdRegisters part = platform::CpuId(0x80000002 + i);
      char* to = cpu.brand.data() + i * 16;
      CopyRegister(part.eax, to);
      CopyRegister(part.ebx, to + 4);
      CopyRegister(part.ecx, to + 8);
      CopyRegister(part.edx, to + 12);
    }
  }
  return cpu;
}

// A loop the compiler must keep: the empty assembly statement is a barrier it cannot see
// through, so the iterations are really run.
void SpinEmptyLoop(uint32_t iterations) {
  for (uint32_t i = 0; i < iterations; ++i) __asm__ __volatile__("" ::: "memory");
}

MachineFacts FactsWithSeparators() {
  MachineFacts facts;
  const platform::LocaleFormats formats = platform::CurrentLocaleFormats();
  facts.thousands_separator = formats.thousands_separator;
  facts.decimal_separator = formats.decimal_separator;
  return facts;
}

// Linux stands in for the system version with the kernel release: its numbers as major,
// minor and build, and the text after them (the distribution's build suffix) as the
// service-pack text.
std::optional<OsVersion> ReadOsVersion() {
  const auto kernel = platform::ReadKernelVersion();
  if (!kernel) return std::nullopt;
  return OsVersion{kernel->major, kernel->minor, kernel->build, kernel->rest};
}

}  // namespace

std::string GetLibraryVersion() { return LibraryVersionText(platform::CompiledLibraryVersion()); }

std::string GetProcessorName() {
  MachineFacts facts;
  facts.cpu = ReadCpuIdentification();
  facts.processor_count = ProcessorCount();
  return ProcessorName(facts);
}

int32_t GetProcessorSpeed() {
  if (!CanMeasureSpeed(ReadCpuIdentification())) return -1;
  const int64_t counter_start = platform::PerformanceCounter();
  const uint64_t tsc_start = platform::ReadTimeStampCounter();
  SpinEmptyLoop(kSpeedLoopIterations);
  const uint64_t tsc_end = platform::ReadTimeStampCounter();
  const int64_t counter_end = platform::PerformanceCounter();
  return SpeedFromCounts(tsc_start, tsc_end, counter_start, counter_end, platform::PerformanceFrequency());
}

std::string GetProcessorSpeedText() {
  MachineFacts facts = FactsWithSeparators();
  facts.speed_mhz = GetProcessorSpeed();
  return ProcessorSpeedText(facts);
}

std::string GetWindowsName() {
  MachineFacts facts;
  facts.os_platform = OsPlatform::kOther;
  facts.os_version = ReadOsVersion();
  return WindowsName(facts, ReadWindowsValue("Version", "ProductName"));
}

std::string GetWindowsVersion() {
  MachineFacts facts;
  facts.os_version = ReadOsVersion();
  return WindowsVersion(facts);
}

std::string GetMemorySize() {
  MachineFacts facts = FactsWithSeparators();
  if (const auto memory = platform::ReadMemoryStatus()) facts.memory_bytes = memory->total_bytes;
  return MemorySize(facts);
}

std::string GetMemoryLoad() {
  MachineFacts facts;
  if (const auto memory = platform::ReadMemoryStatus()) facts.memory_load_percent = memory->load_percent;
  return MemoryLoad(facts);
}

std::string ReadWindowsValue(const char* value_name, const char* alternate_name) {
  return ReadCurrentVersionValue(platform::Registry::Default(), OsPlatform::kOther, value_name, alternate_name,
                                 ThisMachineStandIns());
}

}  // namespace grx::machine
