#include "kxtrace/framework/KxTracer.h"

#include <xmmintrin.h>

#include <cstring>

#include "kxtrace/common/Report.h"
#include "kxtrace/framework/KxTracerRegistry.h"

KxTracerRecord KxTracer::m_tracersRegistry[KxTracer::kRegistryCapacity];
int KxTracer::m_tracersCount;

namespace {

/// Whether the kind list has run. Constant-initialised, so it is valid before any static
/// initialiser of any unit, in whatever order the program's units load.
struct RegistryLoadState {
    bool listed = false;
};
constinit RegistryLoadState registryLoad;

/// Runs the kind list once, before the registry is first read or written. The flag is set
/// first, so the list's own AddTracerReg calls pass straight through.
void EnsureKindsListed()
{
    if (registryLoad.listed) return;
    registryLoad.listed = true;
    RegisterTracerKinds();
}

// The list runs at load, on the loading thread, before any other thread can read the registry.
[[maybe_unused]] const bool kindsListedAtLoad = (EnsureKindsListed(), true);

const KxTracerRecord* Record(int index)
{
    EnsureKindsListed();
    if (index < 0 || index >= KxTracer::m_tracersCount) return nullptr;
    return &KxTracer::m_tracersRegistry[index];
}

}  // namespace

KxTracer::~KxTracer() { camera = nullptr; }

int KxTracer::RegistrationAnchor() { return TracerRegistrationAnchor(); }

int KxTracer::AddTracerReg(KxTracerFactory factory, const char* name, UpdateFrameFunc update, const char* format)
{
    EnsureKindsListed();
    if (m_tracersCount >= kRegistryCapacity) {
        report("tracer registry full: \"%s\" not registered\n", name ? name : "");
        return m_tracersCount;
    }
    m_tracersRegistry[m_tracersCount] = {factory, name, update, format};
    return ++m_tracersCount;
}

int KxTracer::GetTracerIndex(const char* name)
{
    EnsureKindsListed();
    if (!name) return -1;
    for (int i = 0; i < m_tracersCount; ++i)
        if (m_tracersRegistry[i].name && std::strcmp(m_tracersRegistry[i].name, name) == 0) return i;
    return -1;
}

const char* KxTracer::GetTracerName(int index)
{
    const KxTracerRecord* record = Record(index);
    return record ? record->name : nullptr;
}

const char* KxTracer::GetTracerFormat(int index)
{
    const KxTracerRecord* record = Record(index);
    return record ? record->format : nullptr;
}

const char* KxTracer::GetTracerFormat(const char* name) { return GetTracerFormat(GetTracerIndex(name)); }

UpdateFrameFunc KxTracer::GetTracerUpdateFrame(int index)
{
    const KxTracerRecord* record = Record(index);
    return record ? record->update : nullptr;
}

UpdateFrameFunc KxTracer::GetTracerUpdateFrame(const char* name) { return GetTracerUpdateFrame(GetTracerIndex(name)); }

KxTracer* KxTracer::CreateTracer(int index)
{
    const KxTracerRecord* record = Record(index);
    return record && record->factory ? record->factory() : nullptr;
}

KxTracer* KxTracer::CreateTracer(const char* name, int count)
{
    KxTracer* tracer = CreateTracer(GetTracerIndex(name));
    if (tracer) tracer->interleave = count;
    return tracer;
}

int KxTracer::GetTracerCount()
{
    EnsureKindsListed();
    return m_tracersCount;
}

void set_trace_mode(int) {}

namespace {
/// Flush-to-zero: results too small to be normal become zero instead of slow denormals.
constexpr unsigned kFlushToZero = 0x8000;
}  // namespace

void SSEInexact() { _mm_setcsr(_mm_getcsr() | kFlushToZero); }

void SSEExact() { _mm_setcsr(_mm_getcsr() & ~kFlushToZero); }
