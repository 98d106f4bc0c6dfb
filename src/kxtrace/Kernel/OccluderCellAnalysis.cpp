#include "kxtrace/Kernel/OccluderCellAnalysis.h"

#include <cmath>
#include <cstdlib>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/Kernel/MeshCorners.h"

namespace {

/// Flat cells may be tested with more triangles than others: their coverage test is cheap.
constexpr int kCoverageLimit = 150;
constexpr int kFlatCoverageLimit = 500;
/// A cell rectangle narrower than this cannot carry a texture rectangle.
constexpr float kMinRectangleSide = 0.0001f;
/// Texture coordinates within this of 0 and 1 at the cell corners map the whole texture.
constexpr float kUnitRectangleSlack = 0.005f;
/// Random points of the sampling diagnostic.
constexpr int kMismatchSamples = 49;

/// The texture mapping of the world's current object, with its sizes so that every index
/// can be checked before it is used.
struct TextureData {
    const float* coords = nullptr;  ///< (s, t) pairs
    int coordCount = 0;
    const int* records = nullptr;  ///< four ints per triangle, past the guard
    int recordCount = 0;

    /// True when every listed triangle has a record whose three indices name coordinates.
    bool Covers(const AlignedIntArray& list) const
    {
        if (!coords || !records) return false;
        for (int t : list) {
            if (t < 0 || t >= recordCount) return false;
            for (int c = 0; c < 3; ++c) {
                int index = records[4 * t + c];
                if (index < 0 || index >= coordCount) return false;
            }
        }
        return true;
    }
};

/// The texture data of objects[defaultObject], or none when anything on the way is missing.
TextureData CurrentTextureData(const KxWorld& world)
{
    if (!world.objects || world.defaultObject < 0 || world.defaultObject >= world.objectCount) return {};
    const KxWObject* object = world.objects[world.defaultObject];
    if (!object || !object->mesh) return {};
    const KxWMesh& mesh = *object->mesh;
    if (!mesh.texCoords || !mesh.texIndex || mesh.texIndexCount <= 4) return {};
    return {mesh.texCoords, mesh.texCoordCount, mesh.texIndex + 4, (mesh.texIndexCount - 4) / 4};
}

/// The finest level of a material's texture image; null for no material, no texture, or a
/// texture without an image (all of which count as untextured).
const KxWMipLevel* TextureLevel0(const KxWMaterial* material)
{
    if (!material || !material->texture) return nullptr;
    const KxWMipMapImage* image = material->texture->image;
    if (!image || !image->levels || image->lastLevel < 0) return nullptr;
    return image->levels[0];
}

/// The in-plane rectangle of a flat cell, as floats.
struct CellRectangle {
    int u, v;  ///< the in-plane axes of the flat axis
    float umin, vmin, umax, vmax;

    CellRectangle(const TKxBox<double>& box, int flatAxis)
        : u(InPlaneU(flatAxis)),
          v(InPlaneV(flatAxis)),
          umin(static_cast<float>(box.min[u])),
          vmin(static_cast<float>(box.min[v])),
          umax(static_cast<float>(box.max[u])),
          vmax(static_cast<float>(box.max[v]))
    {
    }
};

/// One listed triangle with its corners and texture coordinates.
struct MappedTriangle {
    TriangleCorners corners;
    float tex[6];  ///< s0 t0 s1 t1 s2 t2

    MappedTriangle(MeshView mesh, const TextureData& data, int t) : corners(mesh, t), tex{}
    {
        for (int c = 0; c < 3; ++c) {
            int index = data.records[4 * t + c];
            tex[2 * c] = data.coords[2 * index];
            tex[2 * c + 1] = data.coords[2 * index + 1];
        }
    }

    /// The texture coordinates that the triangle's plane mapping gives at (pu, pv) on the
    /// in-plane axes; points outside the triangle are extrapolated.
    KxPoint2f At(int u, int v, float pu, float pv) const
    {
        float w[2];
        Barycentric2D(w, u, v, corners.p[0], corners.p[1], corners.p[2], {pu, pv});
        float w2 = 1.0f - w[0] - w[1];
        return {w[0] * tex[0] + w[1] * tex[2] + w2 * tex[4], w[0] * tex[1] + w[1] * tex[3] + w2 * tex[5]};
    }

    /// The mapping at corner q of another triangle.
    KxPoint2f AtCorner(int u, int v, const MappedTriangle& other, int q) const
    {
        return At(u, v, other.corners.p[q][u], other.corners.p[q][v]);
    }

    /// The projection onto (u, v) holds the point; its boundary counts as inside.
    bool Holds(int u, int v, float pu, float pv) const
    {
        return PointInPolygon2D({pu, pv}, corners.p, 3, u, v, -1) != 0;
    }

    bool HasTextureCoordinates() const
    {
        for (float x : tex)
            if (x != 0) return true;
        return false;
    }
};

float Fraction(float x)
{
    return x - std::floor(x);
}
KxPoint2f Fraction(KxPoint2f p)
{
    return {Fraction(p.x), Fraction(p.y)};
}

/// Distance between two fractional texture coordinates, wrapped once the difference comes
/// within `wrap` of a whole period.
float WrappedDistance(float a, float b, float wrap)
{
    float d = std::fabs(a - b);
    return d > wrap ? 1.0f - d : d;
}

/// ceil(x) as a count of texels, saturated: a mapping that degenerates to infinity or NaN
/// gives a huge count, hence a tolerance that nothing meets.
int TexelSpan(float x)
{
    constexpr float kHuge = 1e9f;
    return x < kHuge ? static_cast<int>(std::ceil(x)) : static_cast<int>(kHuge);
}

/// Coverage: the inherited axis, or the coverage of the cell's faces by coplanar triangles.
void CoverFaces(KDTreeBuilder& builder, const OccluderCandidate& c)
{
    KDTreeCell& cell = c.cell;
    if (cell.occluderAxis != -1) {
        cell.faceMask = c.parent->faceMask;
        return;
    }
    int n = c.list.count;
    bool worthTesting = n > 0 && (n < kCoverageLimit || (c.flatAxis >= 0 && n < kFlatCoverageLimit));
    cell.faceMask = worthTesting ? builder.FlatCellCoverage(c.box, c.list) : 0;
    // A covered face of a cell that is not flat is only a split candidate: no occluder axis.
    cell.occluderAxis = cell.faceMask != 0 ? c.flatAxis : -1;

    // The coverage test marked the triangles that play no part with -1.
    if (cell.faceMask != 0 && n > 1) {
        int kept = 0;
        for (int t : c.list)
            if (t != -1) c.list[kept++] = t;
        c.list.count = kept;
    }
}

/// The material key of an occluder: triangle t when the world has a material for it.
int MaterialKey(const KxWorld& world, int t)
{
    return world.GetMaterial(t) ? t : -1;
}

/// All listed triangles share one material (equal pointers), hence one texture.
bool OneMaterial(const KxWorld& world, const AlignedIntArray& list)
{
    const KxWMaterial* first = list.count > 0 ? world.GetMaterial(list[0]) : nullptr;
    for (int t : list)
        if (world.GetMaterial(t) != first) return false;
    return true;
}

/// The list position of the last triangle whose projection holds the cell centre, -1 none.
int CentreTriangle(MeshView mesh, const AlignedIntArray& list, const CellRectangle& r)
{
    float cu = (r.umin + r.umax) * 0.5f;
    float cv = (r.vmin + r.vmax) * 0.5f;
    int centre = -1;
    for (int i = 0; i < list.count; ++i) {
        TriangleCorners t(mesh, list[i]);
        if (PointInPolygon2D({cu, cv}, t.p, 3, r.u, r.v, -1)) centre = i;
    }
    return centre;
}

/// The state of the texture analysis of one candidate.
struct TexturedCell {
    const OccluderCandidate& c;
    MeshView mesh;
    const TextureData& data;
    CellRectangle r;
    int k;
    float width, height;  ///< texels of the finest level, paired with s and t
    int swap = 0;
    float maxDs = 0, maxDt = 0;
    bool anyTexture = false;
    bool allSegments = false;

    MappedTriangle Triangle(int i) const { return {mesh, data, c.list[i]}; }
};

/// Every triangle's texture coordinates follow the in-plane axes linearly, within a
/// tolerance of half a texel of its own footprint.
bool AlignedMappings(TexturedCell& s)
{
    for (int i = 0; i < s.c.list.count; ++i) {
        MappedTriangle t = s.Triangle(i);
        TKxBox<float> bounds;
        BoundsOfPoints(bounds, t.corners.p, 3);
        KxVec3<float> e = bounds.Extent();
        float longest = std::fmax(e.x, std::fmax(e.y, e.z));
        s.anyTexture = s.anyTexture || t.HasTextureCoordinates();

        KxPoint2f low = t.At(s.r.u, s.r.v, s.r.umin, s.r.vmin);
        KxPoint2f high = t.At(s.r.u, s.r.v, s.r.umax, s.r.vmax);
        float ds = std::fabs(high.x - low.x), dt = std::fabs(high.y - low.y);
        s.maxDs = std::fmax(s.maxDs, ds);
        s.maxDt = std::fmax(s.maxDt, dt);
        float tolerance = longest * 0.5f / static_cast<float>(TexelSpan(ds * s.width) + TexelSpan(dt * s.height) + 1);
        if (!TextureAlignmentTest(s.swap, s.k, t.corners.p, t.tex, tolerance)) return false;
    }
    return true;
}

/// Every triangle's mapping agrees, up to whole periods, with the earlier
/// triangles' mappings at its corners.
bool ConsistentMappings(TexturedCell& s)
{
    int n = s.c.list.count;
    if (!s.anyTexture || n < 2) return true;
    float tolerance = 1.0f / static_cast<float>(TexelSpan(s.maxDs * s.width) + TexelSpan(s.maxDt * s.height) + 1);
    int segments = 0;
    for (int i = 0; i < n; ++i) {
        MappedTriangle ti = s.Triangle(i);
        segments += ProjectsToAxisSegment(ti.corners.p, s.r.u, s.r.v);
        KxPoint2f reference[3];
        for (int j = 0; j <= i; ++j) {
            MappedTriangle tj = s.Triangle(j);
            for (int q = 0; q < 3; ++q) {
                KxPoint2f f = Fraction(tj.AtCorner(s.r.u, s.r.v, ti, q));
                if (j == 0) {
                    reference[q] = f;
                    continue;
                }
                float d = WrappedDistance(reference[q].x, f.x, 0.99f) + WrappedDistance(reference[q].y, f.y, 0.99f);
                if (d <= tolerance) continue;
                if (segments == i + 1)
                    report("%13.9f reject   %i: %i/%i = %f/%f %f/%f %g\n", static_cast<double>(s.c.area), s.c.number, i,
                           n, static_cast<double>(reference[q].x), static_cast<double>(f.x),
                           static_cast<double>(reference[q].y), static_cast<double>(f.y), static_cast<double>(d));
                return false;
            }
        }
    }
    s.allSegments = segments == n;
    return true;
}

/// The texture rectangle: the centre triangle's texture coordinates at the cell corners, moved into the
/// unit square with their size kept; a rectangle within slack of (0, 0, 1, 1) is made exact.
void StoreTextureRectangle(const TexturedCell& s, const MappedTriangle& centre)
{
    float* rect = s.c.cell.texRect;
    KxPoint2f low = centre.At(s.r.u, s.r.v, s.r.umin, s.r.vmin);
    KxPoint2f high = centre.At(s.r.u, s.r.v, s.r.umax, s.r.vmax);
    if (s.c.cell.texSwap == 1) {
        low = {low.y, low.x};
        high = {high.y, high.x};
    }
    rect[0] = low.x, rect[1] = low.y, rect[2] = high.x, rect[3] = high.y;
    if (std::fabs(rect[0]) < kUnitRectangleSlack && std::fabs(rect[2] - 1) < kUnitRectangleSlack &&
        std::fabs(rect[1]) < kUnitRectangleSlack && std::fabs(rect[3] - 1) < kUnitRectangleSlack) {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = 1;
        return;
    }
    for (int a = 0; a < 2; ++a) {
        rect[a + 2] = (rect[a + 2] - rect[a]) + Fraction(rect[a]);
        rect[a] = Fraction(rect[a]);
    }
}

/// A diagnostic only: compares the stored rectangle's linear mapping with each
/// triangle's own at random points. Changes nothing but the mismatch sum and rand()'s state.
void SampleMismatch(const TexturedCell& s)
{
    const float* rect = s.c.cell.texRect;
    const CellRectangle& r = s.r;
    float su = (rect[2] - rect[0]) / (r.umax - r.umin), sv = (rect[3] - rect[1]) / (r.vmax - r.vmin);
    float ou = rect[0] - r.umin * su, ov = rect[1] - r.vmin * sv;
    if (su - ou == 0 && sv - ov == 0) return;
    BuilderProcessState& process = BuilderProcess();
    int n = s.c.list.count;
    for (int sample = 0; sample < kMismatchSamples; ++sample) {
        // rand() runs from 0 to 32767.
        auto pu = static_cast<float>(static_cast<double>(r.umin) +
                                     static_cast<double>(r.umax - r.umin) * std::rand() / 32767.0);
        auto pv = static_cast<float>(static_cast<double>(r.vmin) +
                                     static_cast<double>(r.vmax - r.vmin) * std::rand() / 32767.0);
        KxPoint2f f = Fraction(KxPoint2f{su * pu + ou, sv * pv + ov});
        if (s.c.cell.texSwap) f = {f.y, f.x};
        for (int i = 0; i < n; ++i) {
            MappedTriangle t = s.Triangle(i);
            KxPoint2f g = Fraction(t.At(r.u, r.v, pu, pv));
            float e = t.Holds(r.u, r.v, pu, pv) ? 0.02f : 0.1f;
            float d = WrappedDistance(g.x, f.x, 1 - e) + WrappedDistance(g.y, f.y, 1 - e);
            process.mismatchSum += d;
            if (d > 2 * e && s.allSegments)
                report("mismatch %i: %i/%i = %f/%f %f/%f (%g/%g)\n", process.texturedCells, i, n,
                       static_cast<double>(g.x), static_cast<double>(f.x), static_cast<double>(g.y),
                       static_cast<double>(f.y), static_cast<double>(d), static_cast<double>(process.mismatchSum));
        }
    }
}

/// Acceptance of a candidate whose material is textured.
bool AcceptTextured(const OccluderCandidate& c, MeshView mesh, const TextureData& data,
                    const KxWMipLevel& level, int centre, const KxWorld& world)
{
    BuilderProcessState& process = BuilderProcess();
    process.texturedCells += 1;
    TexturedCell s{c,           mesh,        data, CellRectangle(c.box, c.cell.occluderAxis), c.cell.occluderAxis,
                   static_cast<float>(level.width), static_cast<float>(level.height)};
    if (!AlignedMappings(s) || !ConsistentMappings(s)) return false;

    // Mark, with the centre triangle's material and mapping.
    KDTreeCell& cell = c.cell;
    cell.materialKey = MaterialKey(world, c.list[centre]);
    cell.texSwap = s.swap;
    StoreTextureRectangle(s, s.Triangle(centre));
    SampleMismatch(s);
    cell.buildId = c.number;
    cell.secondTriangle = c.list.count >= 2 ? c.list[1] : -1;
    return true;
}

/// Whether a cell with an occluder axis becomes an occluder (quads mode only).
bool Accept(KDTreeBuilder& builder, const OccluderCandidate& c)
{
    const KxWorld& world = *builder.world;
    KDTreeCell& cell = c.cell;
    const AlignedIntArray& list = c.list;

    // Without materials anything goes; without texture data only the materials must agree.
    if (!world.hasMaterials) {
        cell.materialKey = -1;
        return true;
    }
    TextureData data = CurrentTextureData(world);
    if (!data.Covers(list)) {
        if (!OneMaterial(world, list)) return false;
        cell.materialKey = MaterialKey(world, list[0]);
        return true;
    }

    // One material over a cell wide enough to carry a texture rectangle.
    CellRectangle r(c.box, cell.occluderAxis);
    if (r.umax - r.umin < kMinRectangleSide || r.vmax - r.vmin < kMinRectangleSide) return false;
    if (!OneMaterial(world, list)) return false;
    int centre = CentreTriangle(builder.view, list, r);
    if (centre < 0) {
        report("Erroneous cell %i\n", c.number);
        cell.occluderAxis = -1;
        return false;
    }

    // Untextured: the centre triangle's material stands for the cell.
    const KxWMipLevel* level = TextureLevel0(world.GetMaterial(list[list.count - 1]));
    if (!level) {
        cell.materialKey = MaterialKey(world, list[centre]);
        return true;
    }
    return AcceptTextured(c, builder.view, data, *level, centre, world);
}

}  // namespace

bool AnalyseOccluderCell(KDTreeBuilder& builder, const OccluderCandidate& candidate)
{
    CoverFaces(builder, candidate);
    if (!(builder.quads & 1) || candidate.cell.occluderAxis == -1) return false;
    return Accept(builder, candidate);
}
