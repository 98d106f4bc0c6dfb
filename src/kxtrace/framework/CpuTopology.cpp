#include "kxtrace/framework/CpuTopology.h"

#include <cpuid.h>

#include "kxtrace/platform/Processors.h"

namespace kx {

namespace {

/// The supported vendor's identification string as the three words of leaf 0, in ebx, edx, ecx.
constexpr uint32_t kVendorEbx = 0x756E6547, kVendorEdx = 0x49656E69, kVendorEcx = 0x6C65746E;
constexpr uint32_t kFamilyMask = 0xF00, kExtendedFamilyMask = 0xF00000;
constexpr uint32_t kHyperThreadingFlag = 1u << 28;
constexpr uint32_t kLogicalCountMask = 0xFF0000;
constexpr int kLogicalCountShift = 16, kApicIdShift = 24;

enum Register { kEax, kEbx, kEcx, kEdx };

class SystemProbe final : public CpuProbe {
public:
    bool Cpuid(uint32_t leaf, uint32_t (&r)[4]) override
    {
        // Every x86-64 processor has CPUID; __get_cpuid refuses leaves beyond the maximum.
        return __get_cpuid(leaf, &r[kEax], &r[kEbx], &r[kEcx], &r[kEdx]) != 0;
    }
    int SystemProcessors() override { return static_cast<int>(SystemProcessorSet().size()); }
    std::vector<int> ThreadProcessors() override { return platform::ThreadProcessors(platform::CurrentThread()); }
    std::vector<int> SystemProcessorSet() override
    {
        std::vector<int> all;
        const int count = platform::SystemProcessorCount();
        for (int i = 0; i < count; ++i) all.push_back(i);
        return all;
    }
    bool RunOn(const std::vector<int>& processors) override
    {
        return platform::SetThreadProcessors(platform::CurrentThread(), processors);
    }
    void Yield() override { platform::SleepMilliseconds(0); }
};

/// Leaf 1 ebx, or nothing for a processor that is not capable.
bool LeafOneEbx(CpuProbe& probe, uint32_t& ebx)
{
    if (!IsHyperThreadingCapable(probe)) return false;
    uint32_t r[4] = {};
    if (!probe.Cpuid(1, r)) return false;
    ebx = r[kEbx];
    return true;
}

/// The mask that clears the logical part of an APIC id: its low ceil(log2 logical) bits.
uint8_t PhysicalPartMask(int logical)
{
    unsigned mask = 0xFF;
    for (int k = 1; logical > 1 && k < logical; k *= 2) mask = (mask << 1) & 0xFF;
    return static_cast<uint8_t>(mask);
}

}  // namespace

CpuProbe& SystemCpuProbe()
{
    static SystemProbe probe;
    return probe;
}

}  // namespace kx

using namespace kx;

int IsHyperThreadingCapable() { return IsHyperThreadingCapable(SystemCpuProbe()); }
int GetLogicalPerPackage() { return GetLogicalPerPackage(SystemCpuProbe()); }
int GetApicId() { return GetApicId(SystemCpuProbe()); }
int DetectCpuTopology(unsigned char* logical, unsigned char* physical)
{
    return DetectCpuTopology(logical, physical, SystemCpuProbe());
}

int IsHyperThreadingCapable(CpuProbe& probe)
{
    uint32_t vendor[4] = {}, features[4] = {};
    if (!probe.Cpuid(0, vendor) || !probe.Cpuid(1, features)) return 0;
    const uint32_t signature = features[kEax];
    const bool family = (signature & kFamilyMask) == kFamilyMask || (signature & kExtendedFamilyMask) != 0;
    const bool ours = vendor[kEbx] == kVendorEbx && vendor[kEdx] == kVendorEdx && vendor[kEcx] == kVendorEcx;
    return family && ours ? static_cast<int>(features[kEdx] & kHyperThreadingFlag) : 0;
}

int GetLogicalPerPackage(CpuProbe& probe)
{
    uint32_t ebx = 0;
    return LeafOneEbx(probe, ebx) ? static_cast<int>((ebx & kLogicalCountMask) >> kLogicalCountShift) : 1;
}

int GetApicId(CpuProbe& probe)
{
    uint32_t ebx = 0;
    return LeafOneEbx(probe, ebx) ? static_cast<int>(ebx >> kApicIdShift) : 255;
}

int DetectCpuTopology(unsigned char* logical, unsigned char* physical, CpuProbe& probe)
{
    // Counts are 8-bit, as the operating system's count truncated.
    *physical = static_cast<unsigned char>(probe.SystemProcessors());
    if (!IsHyperThreadingCapable(probe)) {
        *logical = 1;
        return kTopologyNotCapable;
    }
    *logical = static_cast<unsigned char>(GetLogicalPerPackage(probe));
    if (*logical == 0) return kTopologyNotCapable;
    const uint8_t physicalMask = PhysicalPartMask(*logical);

    // The thread must be able to visit every processor, else some APIC ids stay unseen.
    const std::vector<int> own = probe.ThreadProcessors();
    if (own != probe.SystemProcessorSet()) {
        *physical = 255;
        return kTopologyUnknown;
    }
    bool found = false;
    for (int cpu : own) {
        if (!probe.RunOn({cpu})) continue;  // a refused processor is skipped
        probe.Yield();
        const uint8_t logicalPart = static_cast<uint8_t>(GetApicId(probe) & ~physicalMask);
        found = found || logicalPart != 0;
    }
    probe.RunOn(own);

    if (*logical == 1) return kTopologySingleLogical;
    if (!found) return kTopologyDisabled;
    *physical = static_cast<unsigned char>(*physical / *logical);
    return kTopologyEnabled;
}
