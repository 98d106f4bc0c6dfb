// Line lights at the 16 hit points of a block: the irradiance of each segment's part above a
// point's tangent plane in closed form, times the segment's visibility from the point, which
// shadow segments from jittered samples measure per fiftieth of the light ("bin"). Samples are
// spread by the angle the light spans seen from the brightest point, and a range whose
// visibility changes across the block is refined into quarters.
#include <algorithm>
#include <cmath>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/ShadeRecord.h"
#include "kxtrace/tracers/ShadowPacket.h"
#include "kxtrace/tracers/WorldVector.h"

using namespace kx;

namespace {

constexpr int kBins = 50;              ///< visibility bins along the segment
constexpr int kMaxAngularRanges = 1024;  ///< finer ranges than this cannot matter at 50 bins
constexpr int kMaxRangeSamples = 4096;  ///< beyond this more samples per range change nothing visible
constexpr float kSmoothing = 0.1666f;  ///< the inner pixels' blend factor, as it has always been

/// |v| through the refined reciprocal square root and the refined reciprocal.
Float4 LengthOf(const KxSSEVec3f& v) { return Rcp(RSqrt(Dot(v, v))); }

/// The arc tangent to about 0.005: x / (1 + 0.2808 x^2) inside (-1, 1), and
/// sign(x) 1.570796 - y / (1 + 0.2808 y^2) with y = 1 / x outside.
Float4 Atn(Float4 x)
{
    const Float4 k(0.2808f);
    const Float4 inner = x * Rcp(Float4(1.0f) + k * x * x);
    const Float4 y = Rcp(x);
    const Float4 sign = Select(x > Float4::Zero(), Float4(1.0f), Float4(-1.0f));
    const Float4 outer = sign * Float4(1.570796f) - y * Rcp(Float4(1.0f) + k * y * y);
    return Select(Abs(x) < Float4(1.0f), inner, outer);
}

/// The irradiance of the segment A..B at points P with unit normals N, clipped to the
/// points' tangent planes: the distance from P to the line times the integral of
/// N.(Q - P) / |Q - P|^4 over the clipped segment (a Lambertian line light). 0 on lanes not
/// in `live`, with no end above the plane, or whose value is not positive (NaN included).
Float4 ClosedFormAtScale(const KxSSEVec3f& p, const KxSSEVec3f& n, const KxVec3f& a, const KxVec3f& b, Mask4 live,
                         Mask4& above)
{
    const KxSSEVec3f A = Splat(a), B = Splat(b), AB = Splat(b - a);
    const Mask4 aboveA = Dot(A - p, n) > Float4::Zero();
    above = live & (aboveA | (Dot(B - p, n) > Float4::Zero()));

    // Clip at the plane where the segment crosses it.
    const Float4 t = Dot(p - A, n) / Dot(AB, n);
    const Mask4 crossing = (t > Float4::Zero()) & (t < Float4(1.0f));
    const KxSSEVec3f c = A + AB * t;
    const KxSSEVec3f e0 = Select(crossing & ~aboveA, c, A);
    const KxSSEVec3f e1 = Select(crossing & aboveA, c, B);

    // |Q - P|^2 = |S|^2 s^2 + 2 (S.W) s + W.W along Q = E0 + s S, scaled by k = sqrt |S|.
    const KxSSEVec3f S = e1 - e0, W = e0 - p;
    const Float4 invL = RSqrt(Dot(S, S));
    const Float4 L = Rcp(invL);
    const Float4 arm = LengthOf(Cross(S, W));
    const Float4 k = RSqrt(invL);
    const Float4 qa = k * L * L, qb = Float4(2.0f) * k * Dot(S, W), qc = k * Dot(W, W);
    const Float4 D = Float4(4.0f) * qa * qc - qb * qb;

    // The integrals of 1 / q(s)^2 and s / q(s)^2 over 0..1.
    const Float4 rD = RSqrt(D);
    const Float4 x0 = qb * rD, x1 = (Float4(2.0f) * qa + qb) * rD;
    const Float4 F = Float4(2.0f) * rD * (Atn(x1) - Atn(x0));
    const Float4 sum = qa + qb + qc;
    const Float4 I0 = (Float4(2.0f) * qa + qb) / (D * sum) - qb / (D * qc) + (Float4(2.0f) * qa / D) * F;
    const Float4 I1 = Float4(2.0f) * qc / (D * qc) - (Float4(2.0f) * qc + qb) / (D * sum) - (qb / D) * F;

    const Float4 E = L * arm * (Dot(n, S) * I1 + Dot(n, W) * I0);
    return Keep(above & (E > Float4::Zero()), E);
}

/// Segments from 2^-10 to 2^10 units long, for which the closed form's terms (up to the
/// seventh power of the lengths) stay well inside single precision.
constexpr float kShortestPlainSegment = 0x1p-10f, kLongestPlainSegment = 0x1p10f;

/// The closed form at any scale. The irradiance is the inverse of a length, so a segment
/// outside the plain band is measured in units of a power of two near its length, which is
/// exact, and the result scaled back: its terms would otherwise overflow in a large scene or
/// vanish in a small one.
Float4 ClosedForm(const KxSSEVec3f& p, const KxSSEVec3f& n, const KxVec3f& a, const KxVec3f& b, Mask4 live,
                  Mask4& above)
{
    // Measured in double precision, where the square of any float length is finite.
    const KxVec3<double> ab = (b - a).As<double>();
    const float length = static_cast<float>(std::sqrt(Dot(ab, ab)));
    if (!(length > 0 && length < HUGE_VALF) || (length >= kShortestPlainSegment && length <= kLongestPlainSegment))
        return ClosedFormAtScale(p, n, a, b, live, above);
    const float unit = std::ldexp(1.0f, -std::ilogb(length));
    const Float4 inUnits(unit);
    return ClosedFormAtScale(p * inUnits, n, a * unit, b * unit, live, above) * inUnits;
}

/// One line light against the block: per lane the closed form, the visibility bins and the
/// state of the range being sampled.
struct LineLightBlock {
    const KxWLineLight& light;
    const KxSurfBlock& surf;
    const ShadeRecord* records;
    KxSSEIBlock& packet;
    const KxSceneObject& scene;
    SeedTable& seeds;
    KxVec3f a, b;

    alignas(16) float energy[16] = {};  ///< E, lane i = 4g + l
    float visibility[16][kBins] = {};
    float count[16][kBins] = {};
    bool live[16] = {};
    bool visible[16] = {};
    int changes[16] = {};

    KxVec3f PointAt(float t) const { return a + (b - a) * t; }

    /// Shoots n jittered samples of the range [t0, t1] and records them in its bins; returns
    /// whether the range asks to be split.
    bool Sample(float t0, float t1, bool pending);
    /// Samples the range [t0, t1], refined into quarters while it asks for it: the last three
    /// quarters are sampled once each, and the first, sampled last, may ask again.
    void SampleRefined(float t0, float t1);
    /// The bins' visibility x E, smoothed over the inner pixels of the block.
    void AddToRecords(ShadeRecord* out) const;
};

bool LineLightBlock::Sample(float t0, float t1, bool pending)
{
    // Parameters are in 0..1, so the bin numbers are in 0..50.
    const int k0 = static_cast<int>(kBins * t0), k1 = static_cast<int>(kBins * t1);
    std::fill(std::begin(visible), std::end(visible), false);
    std::fill(std::begin(changes), std::end(changes), 0);
    // The range's share of the samples, in whole fiftieths.
    const double share = static_cast<double>(light.samples) * (k1 - k0) / kBins;
    const int n = static_cast<int>(std::clamp(share, -1.0, static_cast<double>(kMaxRangeSamples))) + 1;

    const KxVec3f q0 = PointAt(t0), span = PointAt(t1) - q0;
    Mask4 active[4];
    for (int g = 0; g < 4; ++g) active[g] = records[g].mask;
    for (int i = 0; i < n; ++i) {
        // The jitter covers the first half of each of the n strata.
        for (int g = 0; g < 4; ++g) {
            const Float4 param = Float4(static_cast<float>(i) / n) + seeds.Draw() * Float4(0.5f / n);
            const KxSSEVec3f q = Splat(q0) + Splat(span) * param;
            packet.group[g].org = q;
            packet.group[g].dir = surf.point[g] - q;
            PresetSegments(packet.hit[g], active[g], kSSE.surfaceShare);
        }
        AlignIdleLanes(packet, active);
        scene.IntersectAnyDiffOriginBlock(packet);
        for (int lane = 0; lane < 16; ++lane) {
            const bool seen = packet.hit[lane / 4].id[lane % 4] < 0;
            if (seen != visible[lane]) ++changes[lane], visible[lane] = seen;
            for (int k = k0; k < k1; ++k) count[lane][k] += 1, visibility[lane][k] += seen ? 1.0f : 0.0f;
        }
    }

    // A range that covers no bin has nothing to refine.
    if (k1 <= k0 || n <= 0 || pending) return false;
    float mx = 0, mn = 1e8f, rate = 0;
    for (int lane = 0; lane < 16; ++lane) {
        if (!live[lane]) continue;  // lanes without a surface do not steer the sampling
        float seen = 0;
        for (int k = k0; k < k1; ++k) seen += visibility[lane][k] / count[lane][k];
        mx = std::max(mx, seen), mn = std::min(mn, seen);
        rate = std::max(rate, static_cast<float>(changes[lane]) / n);
    }
    // A NaN value (mx = 0: nothing visible) counts as not below.
    const float value = (static_cast<float>(k1 - k0) / kBins) * (mx - mn) / mx;
    return !(value < 0.8f) && rate > light.changeRate;
}

void LineLightBlock::SampleRefined(float t0, float t1)
{
    float lo = t0, hi = t1;
    float pending[3][2];
    int pendingCount = 0;
    for (;;) {
        if (Sample(lo, hi, pendingCount > 0)) {
            const float d = hi - lo;
            for (int q = 0; q < 3; ++q) pending[q][0] = lo + 0.25f * q * d, pending[q][1] = lo + 0.25f * (q + 1) * d;
            pendingCount = 3;
            lo = lo + 0.75f * d;
            continue;
        }
        if (pendingCount == 0) return;
        --pendingCount;
        lo = pending[pendingCount][0], hi = pending[pendingCount][1];
    }
}

void LineLightBlock::AddToRecords(ShadeRecord* out) const
{
    float f[16];
    for (int lane = 0; lane < 16; ++lane) {
        float seen = 0;
        for (int k = 0; k < kBins; ++k) seen += visibility[lane][k] / std::max(count[lane][k], 1.0f);
        f[lane] = energy[lane] * 0.02f * seen;
    }
    // The four inner pixels blend with five neighbours each, from the unsmoothed values.
    const float c = kSmoothing;
    const float f5 = c * (f[0] + f[1] + f[2] + f[4] + f[5] + f[8]);
    const float f6 = c * (f[1] + f[2] + f[3] + f[6] + f[7] + f[11]);
    const float f9 = c * (f[4] + f[8] + f[9] + f[12] + f[13] + f[14]);
    const float f10 = c * (f[7] + f[10] + f[11] + f[13] + f[14] + f[15]);
    f[5] = f5, f[6] = f6, f[9] = f9, f[10] = f10;
    for (int g = 0; g < 4; ++g) {
        const Float4 factor = Float4::LoadUnaligned(f + 4 * g);
        out[g].lightR += Float4(light.colour.r) * factor;
        out[g].lightG += Float4(light.colour.g) * factor;
        out[g].lightB += Float4(light.colour.b) * factor;
    }
}

/// The segment parameter seen from p in the direction uA + s (uB - uA): clamped to 0..1,
/// with NaN (p on the light's line) as 1.
float RangeEnd(const KxVec3f& p, const KxVec3f& a, const KxVec3f& b, const KxVec3f& uA, const KxVec3f& du, float s)
{
    const KxVec3f num = Cross(du, a - p), den = Cross(uA + du * s, b - a);
    const float n2 = Dot(num, num);
    const float t = s * (n2 == 0 ? 0.0f : std::sqrt(n2)) / std::sqrt(Dot(den, den));
    return t >= 0 ? std::min(t, 1.0f) : (t < 0 ? 0.0f : 1.0f);
}

/// The number of angular ranges: the angle the segment spans from p, in steps of
/// angleStep half turns; 1 when that is not a positive finite count (an angle step of 0 or
/// less, or a cosine just above 1, whose arc cosine is NaN).
int AngularRanges(const KxVec3f& uA, const KxVec3f& uB, float angleStep)
{
    const float q = std::acos(Dot(uA, uB)) / 3.14159265f / angleStep;
    return std::isfinite(q) && q >= 1 ? static_cast<int>(std::min(q, static_cast<float>(kMaxAngularRanges))) : 1;
}

}  // namespace

void KxTracerLight::LightSecondaryHits(KxSurfBlock& surf, ShadeRecord* records, KxSSEIBlock& packet,
                                       const KxSceneObject& scene)
{
    for (int i = 0; i < world->lineLightCount; ++i) {
        const KxWLineLight& light = world->lineLights[i];
        LineLightBlock block{light, surf, records, packet, scene, seeds, ToVec(light.endA), ToVec(light.endB)};

        // Closed form; a light below every tangent plane is finished without a ray.
        int anyAbove = 0;
        for (int g = 0; g < 4; ++g) {
            Mask4 above;
            ClosedForm(surf.point[g], surf.normal[g], block.a, block.b, records[g].mask, above)
                .Store(block.energy + 4 * g);
            anyAbove |= above.Bits();
            for (int l = 0; l < 4; ++l) block.live[4 * g + l] = (records[g].mask.Bits() >> l) & 1;
        }
        if (!anyAbove) continue;

        // The brightest point, from which the segment is cut into angular ranges.
        int brightest = 0;
        float best = 0;
        for (int lane = 0; lane < 16; ++lane)
            if (block.energy[lane] > best) best = block.energy[lane], brightest = lane;
        const KxSSEVec3f& pg = surf.point[brightest / 4];
        const int bl = brightest % 4;
        const KxVec3f p{pg.x[bl], pg.y[bl], pg.z[bl]};
        const KxVec3f uA = UnitOrUp(block.a - p), uB = UnitOrUp(block.b - p);
        const int ranges = AngularRanges(uA, uB, light.angleStep);

        // Each range, refined where the block's visibility of it changes.
        float t0 = 0;
        for (int r = 0; r < ranges; ++r) {
            const float s1 = r + 1 == ranges ? 1.0f : static_cast<float>(r + 1) / ranges;
            const float t1 = r + 1 == ranges ? 1.0f : RangeEnd(p, block.a, block.b, uA, uB - uA, s1);
            block.SampleRefined(t0, t1);
            t0 = t1;
        }
        block.AddToRecords(records);
    }
}
