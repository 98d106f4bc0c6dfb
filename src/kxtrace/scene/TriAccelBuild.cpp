#include "kxtrace/scene/TriAccelBuild.h"

#include <algorithm>
#include <cmath>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"

TriAccel BuildTriAccelRecord(const KxVec3<float>& p0, const KxVec3<float>& p1, const KxVec3<float>& p2)
{
    KxVec3<float> e0 = p0 - p2;
    KxVec3<float> e1 = p1 - p2;
    KxVec3<float> n = Cross(e0, e1);

    // The dominant axis; ties keep the lower axis.
    int k = std::fabs(n.y) > std::fabs(n.x) ? 1 : 0;
    if (std::fabs(n.z) > std::fabs(n[k])) k = 2;
    int u = k == 0 ? 1 : 0;
    int v = k == 2 ? 1 : 2;

    // A triangle in an axis plane gets exactly that plane, whatever rounding left in N[u], N[v].
    bool axisAligned = p2[k] == p0[k] && p0[k] == p1[k];
    if (axisAligned) n[u] = n[v] = 0;

    // s * r is 1 / D with D = e0[u] e1[v] - e0[v] e1[u]; for k = y the cross product has the
    // opposite sign, hence s.
    float r = 1.0f / n[k];
    float sr = (k == 1 ? -1.0f : 1.0f) * r;

    TriAccel record;
    TriAccelTriangle& t = record.tri;
    t.word0 = static_cast<uint32_t>(v) | static_cast<uint32_t>(u) << 2 | static_cast<uint32_t>(k) << 4 |
              (axisAligned ? TriAccelTriangle::kAxisAligned : 0u);
    t.nu = n[u] * r;
    t.nv = n[v] * r;
    t.d = (t.nu * p2[u] + t.nv * p2[v]) + p2[k];
    t.pu = p2[u];
    t.pv = p2[v];
    t.e1u = e1[u] * sr;
    t.e1v = e1[v] * sr;
    t.e0u = e0[u] * sr;
    t.e0v = e0[v] * sr;
    t.nk = n[k];
    t.colour = -1;
    return record;
}

namespace {

/// 1 / sqrt(x) from the processor's estimate and one Newton step.
float ReciprocalSqrt(float x) { return kx::RSqrt(kx::Float4(x))[0]; }

}  // namespace

TriAccel ExpandTriangle(const KxSceneKDTree& tree, float expand, int i)
{
    const int* corner = tree.triIndices + 4 * i;
    KxVec3<float> p[3] = {tree.vertices[corner[0]], tree.vertices[corner[1]], tree.vertices[corner[2]]};

    TKxBox<float> bounds = TKxBox<float>::Empty();
    for (const KxVec3<float>& q : p) bounds.Grow(q);
    KxVec3<float> extent = bounds.Extent();
    if (expand > 0 && extent.x != 0 && extent.y != 0 && extent.z != 0) {
        KxVec3<float> centre = (p[0] + p[1] + p[2]) * 0.33333334f;
        for (KxVec3<float>& q : p) {
            KxVec3<float> w = q - centre;
            float rs = ReciprocalSqrt(Dot(w, w));
            // A corner at the centroid has no direction of its own: it moves along +y. There
            // the estimate of 1 / sqrt(0) is infinite and its Newton step NaN; a corner far
            // from a large triangle's centroid has a small reciprocal but a direction all the same.
            w = rs > 0 && rs < HUGE_VALF ? w * rs : KxVec3<float>{0, 1, 0};
            q = q + w * expand;
        }
    }
    return BuildTriAccelRecord(p[0], p[1], p[2]);
}

TriAccel QuadTriAccel(const QuadRecord& quad)
{
    TKxBox<float> box = quad.Box();
    int k = FlatAxisOfBox(box);
    if (k < 0) k = quad.flatAxis;
    int u = InPlaneU(k), v = InPlaneV(k);

    TriAccel record{};
    TriAccelQuad& q = record.quad;
    q.uMin = box.min[u];
    q.vMin = box.min[v];
    q.uMax = box.max[u];
    q.vMax = box.max[v];
    q.materialKey = quad.materialKey;
    q.k = static_cast<uint8_t>(k);
    q.u = static_cast<uint8_t>(u);
    q.v = static_cast<uint8_t>(v);
    q.texSwap = static_cast<uint8_t>(quad.texSwap);
    q.position = box.min[k];
    q.facing = static_cast<uint16_t>(quad.facing);
    q.mark = 0;
    return record;
}

bool KxSceneKDTree::CreateTriAccel(KdfStream* stream)
{
    int recordCount = triangleCount + quadsUsed;
    if (!stream && !records) {
        records = static_cast<TriAccel*>(
            kx::AlignedAlloc(sizeof(TriAccel) * static_cast<std::size_t>(recordCount), kx::kCacheAlignment));
        if (!records) return false;
        ownRecords_.reset(records);
    }

    float expand = 0;
    if (!world || !world->parser.GetFloat(nullptr, "expand", &expand, 1)) expand = 0;

    // Triangles first, at their own index.
    bool written = true;
    for (int i = 0; i < triangleCount && written; ++i) {
        TriAccel record = ExpandTriangle(*this, expand, i);
        if (stream) written = stream->Write(&record, sizeof record);
        else records[i] = record;
    }

    // Then the used quads at triangle count + quad number; a file gets them in that order.
    if (stream && quadRecords)
        std::sort(quadRecords, quadRecords + quadRecordCount,
                  [](const QuadRecord& a, const QuadRecord& b) { return CompareQuadsByNumber(a, b) < 0; });
    int quadsWritten = 0;
    for (int i = 0; i < quadRecordCount && written; ++i) {
        const QuadRecord& quad = quadRecords[i];
        if (quad.used == 0) continue;
        TriAccel record = QuadTriAccel(quad);
        if (stream) written = stream->Write(&record, sizeof record);
        else records[triangleCount + quad.number] = record;
        ++quadsWritten;
    }
    // A file planned for quadsUsed records that got fewer would be cut short of its trailer.
    return written && (!stream || quadsWritten == quadsUsed);
}
