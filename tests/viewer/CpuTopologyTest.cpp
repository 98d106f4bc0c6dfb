// The processor probe on made-up machines: the vendor and family gate, the APIC ids of each
// processor, and a thread that may not visit every processor.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kxtrace/framework/CpuTopology.h"

namespace {

// Runs the topology probe against a scripted processor, so that vendor, family, APIC ids and
// thread restrictions can be chosen per case. The code under test moves its thread with RunOn and
// then reads Cpuid, and the fake ties the two together through the processor it was last moved to.
// The last test uses the real machine instead and checks only what holds on any processor.
constexpr uint32_t kSupportedVendor[3] = {0x756E6547, 0x49656E69, 0x6C65746E};  // ebx, edx, ecx

/// A machine of `apic.size()` processors whose leaf 1 reports `logical` per package.
class FakeProbe : public kx::CpuProbe {
public:
    uint32_t family = 0xF00, vendor[3] = {kSupportedVendor[0], kSupportedVendor[1], kSupportedVendor[2]};
    bool htt = true;
    int logical = 2;
    // Must be filled before leaf 1 is queried, since Cpuid indexes it with `current`, which starts
    // at 0.
    std::vector<int> apic;           ///< initial APIC id per processor
    std::vector<int> allowed;        ///< the thread's processors; empty: all
    int current = 0;
    std::vector<int> restored;

    bool Cpuid(uint32_t leaf, uint32_t (&r)[4]) override
    {
        if (leaf == 0) {
            // The registers come back as eax, ebx, ecx, edx while the vendor words are kept as
            // ebx, edx, ecx, hence the crossed indices.
            r[0] = 1, r[1] = vendor[0], r[2] = vendor[2], r[3] = vendor[1];
        } else {
            r[0] = family;
            // The APIC id goes to bits 31-24 and the logical count to bits 23-16: id 0x5A with 4
            // logical gives 0x5A040000.
            r[1] = (static_cast<uint32_t>(apic[static_cast<size_t>(current)]) << 24) | (static_cast<uint32_t>(logical) << 16);
            r[2] = 0;
            r[3] = htt ? 1u << 28 : 0;
        }
        return true;
    }
    int SystemProcessors() override { return static_cast<int>(apic.size()); }
    std::vector<int> ThreadProcessors() override { return allowed.empty() ? SystemProcessorSet() : allowed; }
    std::vector<int> SystemProcessorSet() override
    {
        std::vector<int> all;
        for (size_t i = 0; i < apic.size(); ++i) all.push_back(static_cast<int>(i));
        return all;
    }
    bool RunOn(const std::vector<int>& processors) override
    {
        // A single processor counts as a move and anything else as giving the affinity back, so on
        // a one-processor machine `restored` would stay empty.
        if (processors.size() == 1) current = processors[0];
        else restored = processors;
        return true;
    }
    void Yield() override {}
};

struct Case {
    const char* what;
    std::vector<int> apic;
    int logical;
    uint32_t family;
    bool otherVendor;
    std::vector<int> allowed;
    int status, expectLogical, expectPhysical;
};

TEST(CpuTopology, StatusAndCountsOfMadeUpMachines)
{
    // With 2 logical per package the lowest APIC id bit tells siblings apart: ids 0, 1, 6, 7 fall
    // in packages 0 and 3, giving two, while 0 and 6 alone are two packages with one processor
    // each.
    const Case cases[] = {
        {"another vendor", {0, 1}, 2, 0xF00, true, {}, kx::kTopologyNotCapable, 1, 2},
        {"an older family", {0, 1}, 2, 0x600, false, {}, kx::kTopologyNotCapable, 1, 2},
        {"two enabled per package, two packages", {0, 1, 6, 7}, 2, 0xF00, false, {}, kx::kTopologyEnabled, 2, 2},
        {"second logical processors switched off", {0, 6}, 2, 0xF00, false, {}, kx::kTopologyDisabled, 2, 2},
        {"one logical per package", {0, 2}, 1, 0xF00, false, {}, kx::kTopologySingleLogical, 1, 2},
        {"an extended family", {0, 1}, 2, 0x100F00 & ~0xF00u, false, {}, kx::kTopologyEnabled, 2, 1},
        {"a thread restricted to fewer processors", {0, 1, 2, 3}, 2, 0xF00, false, {0, 1}, kx::kTopologyUnknown, 2, 255},
    };
    for (const Case& c : cases) {
        FakeProbe probe;
        probe.apic = c.apic, probe.logical = c.logical, probe.family = c.family, probe.allowed = c.allowed;
        if (c.otherVendor) probe.vendor[0] = 0x68747541;
        // No case expects 9, so an output left unwritten fails the comparison.
        unsigned char logical = 9, physical = 9;
        EXPECT_EQ(DetectCpuTopology(&logical, &physical, probe), c.status) << c.what;
        EXPECT_EQ(logical, c.expectLogical) << c.what;
        EXPECT_EQ(physical, c.expectPhysical) << c.what;
        if (c.status == kx::kTopologyEnabled || c.status == kx::kTopologyDisabled) {
            EXPECT_EQ(probe.restored, probe.SystemProcessorSet()) << c.what;  // the affinity comes back
        }
    }
}

TEST(CpuTopology, IdentificationFields)
{
    FakeProbe probe;
    probe.apic = {0x5A};
    probe.logical = 4;
    // The result is the feature bit itself, not 1, so callers compare it with zero.
    EXPECT_EQ(IsHyperThreadingCapable(probe), 1 << 28);
    EXPECT_EQ(GetLogicalPerPackage(probe), 4);
    EXPECT_EQ(GetApicId(probe), 0x5A);
    // The registers still carry 0x5A and 4, but without the feature bit both readers must ignore
    // them and give 1 and 255.
    probe.htt = false;
    EXPECT_EQ(GetLogicalPerPackage(probe), 1);
    EXPECT_EQ(GetApicId(probe), 255);
}

TEST(CpuTopology, TheRealMachineKeepsTheThreadsProcessors)
{
    unsigned char logical = 0, physical = 0;
    const std::vector<int> before = kx::SystemCpuProbe().ThreadProcessors();
    DetectCpuTopology(&logical, &physical);
    EXPECT_EQ(kx::SystemCpuProbe().ThreadProcessors(), before);
    EXPECT_GE(logical, 1);
    if (IsHyperThreadingCapable() == 0) {  // as on processors of other vendors
        EXPECT_EQ(logical, 1);
        EXPECT_EQ(GetLogicalPerPackage(), 1);
        EXPECT_EQ(GetApicId(), 255);
    }
}

}  // namespace
