#pragma once
// How many logical processors share one physical package, how many packages there are, and
// whether simultaneous multithreading is present and switched on. Found with the processor's
// own identification and by running the calling thread briefly on each processor in turn to
// read that processor's initial APIC identifier. Only one vendor's processors of family 0xF
// (or with a nonzero extended family) tell it this way; others report the feature missing.
#include <cstdint>
#include <vector>

#include "kxtrace/common/Export.h"

namespace kx {

/// What DetectCpuTopology reports.
enum CpuTopologyStatus : int {
    kTopologyNotCapable = 0,     ///< one logical processor per package (or none reported)
    kTopologyEnabled = 1,        ///< some processor has a nonzero logical part in its APIC id
    kTopologySingleLogical = 2,  ///< capable, but one logical processor per package
    kTopologyDisabled = 3,       ///< capable with several per package, all logical parts zero
    kTopologyUnknown = 4,        ///< the thread may not run on every processor of the system
};

/// The machine as the probe sees it; the real one reads the processor and the operating
/// system, tests substitute their own.
class CpuProbe {
public:
    virtual ~CpuProbe() = default;
    /// Registers eax, ebx, ecx, edx of CPUID leaf `leaf`; false when the instruction faults.
    virtual bool Cpuid(uint32_t leaf, uint32_t (&registers)[4]) = 0;
    /// The system's processor count.
    virtual int SystemProcessors() = 0;
    /// The operating-system numbers of the processors the calling thread may run on.
    virtual std::vector<int> ThreadProcessors() = 0;
    /// The numbers of every processor of the system.
    virtual std::vector<int> SystemProcessorSet() = 0;
    /// Restricts the calling thread to these processors; false when refused.
    virtual bool RunOn(const std::vector<int>& processors) = 0;
    /// Gives up the rest of the time slice, so that a restriction takes effect.
    virtual void Yield() = 0;
};

/// The processor and the operating system of this machine.
CpuProbe& SystemCpuProbe();

}  // namespace kx

// Each of the four asks this machine's processor and operating system; the overload with a
// probe asks the probe instead.

/// Nonzero (exactly bit 28, the HTT flag of leaf 1 edx) for a processor of the supported
/// vendor and families that sets the flag; 0 otherwise, also when CPUID faults.
KX_API int IsHyperThreadingCapable();
int IsHyperThreadingCapable(kx::CpuProbe& probe);
/// Logical processors per package (leaf 1 ebx bits 23..16); 1 when not capable.
KX_API int GetLogicalPerPackage();
int GetLogicalPerPackage(kx::CpuProbe& probe);
/// The initial APIC id of the processor the thread runs on (leaf 1 ebx bits 31..24); 255
/// when not capable.
KX_API int GetApicId();
int GetApicId(kx::CpuProbe& probe);

/// The probe: writes the logical processors per package and the physical package count
/// (both 8-bit) and returns the status (kx::CpuTopologyStatus). The calling thread's affinity
/// is changed while it runs and restored at the end, so run it before the threads it would
/// inform exist.
KX_API int DetectCpuTopology(unsigned char* logical, unsigned char* physical);
int DetectCpuTopology(unsigned char* logical, unsigned char* physical, kx::CpuProbe& probe);
