// Building a tree from a world: the mesh is checked, scaled and snapped, the builder
// subdivides it, the transform writes the compact tree, and every record gets a colour.
// Build(tree, scene, ...) wraps this with the tree file: load it when it exists, else build
// and save.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/platform/Files.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

constexpr int32_t kNeutralColour = 0x00FAFAFA;

/// The "scale" factor to apply: false, with a report, when it would carry a coordinate of
/// `mesh` past the float range (or is infinite), since the builder needs finite vertices.
/// `factor` is 1 when "scale" is unset or 1 (NaN counts as 1).
bool ScaleFactor(const KxSceneTriMesh& mesh, const KxWParser& parser, float& factor)
{
    float s = 1.0f;
    factor = 1.0f;
    if (!parser.GetFloat(nullptr, "scale", &s, 1) || !(s < 1.0f || s > 1.0f)) return true;
    for (int i = 0; i < mesh.vertexCount; ++i) {
        KxVec3<float> scaled = mesh.vertices[i] * s;
        if (!std::isfinite(scaled.x) || !std::isfinite(scaled.y) || !std::isfinite(scaled.z)) {
            report("The mesh is refused: scale %g makes vertex %i not finite.\n", static_cast<double>(s), i);
            return false;
        }
    }
    factor = s;
    return true;
}

/// Snaps nearly axis-aligned triangles into their plane, so that walls meant to be flat
/// become exactly flat and can turn into quads.
void SnapVertices(KxSceneKDTree& mesh)
{
    KxVec3<float>* v = mesh.vertices;
    const int n = mesh.vertexCount;
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            if (v[i][a] >= -0.00001f && v[i][a] <= 0.00001f) v[i][a] = 0;

    TKxBox<float> all = TKxBox<float>::Empty();
    for (int i = 0; i < n; ++i) all.Grow(v[i]);
    KxVec3<float> e = all.Extent();
    float sceneArea = 2 * (e.x * e.y + e.x * e.z + e.y * e.z);

    int snapped = 0;
    for (int t = 0; t < mesh.triangleCount; ++t) {
        const int* corner = mesh.triIndices + 4 * t;
        TKxBox<float> own = TKxBox<float>::Empty();
        for (int c = 0; c < 3; ++c) own.Grow(v[corner[c]]);
        KxVec3<float> d = own.Extent();
        float emin = std::min({d.x, d.y, d.z});
        float emax = std::max({d.x, d.y, d.z});
        float r = emin / emax;  // 0/0 for a point: NaN, which no test below passes
        float area = 2 * (d.x * d.y + d.x * d.z + d.y * d.z);
        if (!(r > 0 && static_cast<double>(r) < 0.0001 && static_cast<double>(area) > 0.001 * static_cast<double>(sceneArea))) continue;

        int a = d.x == emin ? 0 : d.y == emin ? 1 : 2;
        const float target = v[corner[0]][a];
        const float values[3] = {v[corner[0]][a], v[corner[1]][a], v[corner[2]][a]};
        for (int i = 0; i < n; ++i)
            if (v[i][a] == values[0] || v[i][a] == values[1] || v[i][a] == values[2]) {
                v[i][a] = target;
                ++snapped;
            }
    }
    if (snapped != 0) report("\n%i vertices snapped to the grid\n", snapped);
}

/// A colour channel of 0..1 as a byte; values outside are clamped, NaN counts as 0.
int ChannelByte(float c)
{
    if (!(c > 0)) return 0;
    return static_cast<int>(std::min(c, 1.0f) * 255);
}

/// The packed display colour of a material: the first texel of its texture, else its colour;
/// no material, or black, gives the neutral grey.
int32_t PackedColour(const KxWMaterial* material)
{
    if (!material) return kNeutralColour;
    const KxWMipMapImage* image = material->texture ? material->texture->image : nullptr;
    const KxWMipLevel* level = image && image->levels && image->lastLevel >= 0 ? image->levels[0] : nullptr;
    if (level && level->texels) {
        const unsigned char* bgr = level->texels;
        return bgr[2] << 16 | bgr[1] << 8 | bgr[0];
    }
    int r = ChannelByte(material->red), g = ChannelByte(material->green), b = ChannelByte(material->blue);
    if (r == 0 && g == 0 && b == 0) return kNeutralColour;
    return r << 16 | g << 8 | b;
}

void ColourRecords(KxSceneKDTree& tree, const KxWorld& world)
{
    for (int i = 0; i < tree.triangleCount + tree.quadsUsed; ++i) {
        bool quad = i >= tree.triangleCount;
        TriAccel& record = tree.records[i];
        int32_t colour = kNeutralColour;
        if (world.hasMaterials) colour = PackedColour(world.GetMaterial(quad ? record.quad.materialKey : i));
        if (quad) record.quad.materialKey = colour;
        else record.tri.colour = colour;
    }
}

/// Sets the tree's file names for the time of a build.
struct BuildFileNames {
    KxSceneKDTree& tree;
    BuildFileNames(KxSceneKDTree& t, const char* treeName, const char* sceneName) : tree(t)
    {
        tree.treeFileName = treeName;
        tree.sceneFileName = sceneName;
    }
    ~BuildFileNames()
    {
        tree.treeFileName = nullptr;
        tree.sceneFileName = nullptr;
    }
};

}  // namespace

bool KxSceneKDTree::Build(const char* name, KxWorld& w) { return BuildFromWorld(name, w) == BuildOutcome::kInMemory; }

bool KxSceneKDTree::BuildCanStart(const KxSceneTriMesh& mesh, const KxWParser& parser, float& scale) const
{
    if (!CheckMesh(mesh) || !ScaleFactor(mesh, parser, scale)) return false;
    if (parser.Defined("conservative", 2) && !CanSaveAndMapBack()) {
        report("no memory -- try to save kdf file\n");
        return false;
    }
    return true;
}

KxSceneKDTree::BuildOutcome KxSceneKDTree::BuildFromWorld(const char* name, KxWorld& w)
{
    world = &w;
    // Whatever can refuse the build is checked before the present tree is released, so that
    // a refused build leaves the tree, and the file it came from, as they were.
    float factor;
    if (!BuildCanStart(*this, w.parser, factor)) return BuildOutcome::kFailed;
    DropTree();
    // The tree built anew owns what it holds: nothing stays in a loaded image that a release
    // of it would take away, and the face normals, made anew below, go into a block of the
    // mesh's own rather than into the host's memory or an image of the same count.
    KeepLoadedArrays();
    faceNormals = nullptr;
    faceNormalCount = 0;

    KDTreeBuilder record;
    record.mesh = this;
    record.quads = w.parser.Defined("quads", 2) ? 1 : 0;

    // Geometry: scaling and snapping change the mesh in place.
    if (factor != 1.0f)
        for (int i = 0; i < vertexCount; ++i) vertices[i] = vertices[i] * factor;
    if (record.quads && !w.parser.Defined("keep", 2)) SnapVertices(*this);
    box = TKxBox<float>::Empty();
    for (int i = 0; i < vertexCount; ++i) box.Grow(vertices[i]);

    record.view = BuilderView();
    record.BuildTree(name ? name : "", w);
    builder = &record;
    BuildOutcome outcome = Transform();
    builder = nullptr;
    if (outcome == BuildOutcome::kFailed) return outcome;

    ColourRecords(*this, w);
    if (outcome == BuildOutcome::kSavedAndLoaded && !ReopenCopyOnWrite()) {
        // Never leave a view that writes through to the file.
        ReleaseAll();
        return BuildOutcome::kFailed;
    }
    return outcome;
}

bool KxSceneKDTree::TakeSceneGeometry(const char* scene, const KxWParser& parser)
{
    // The scene file is only a source of vertices and triangles: they are copied, so that the
    // build's changes never reach the file and nothing here points into its image.
    KxSceneKDTree source;
    if (!source.LoadMMF(scene, -1)) {
        report("The scene %s cannot be read as a tree file.\n", scene);
        return false;
    }
    if (source.triangleCount > 0 && (!source.vertices || !source.triIndices)) {
        report("The scene %s holds no geometry.\n", scene);
        return false;
    }
    float factor;
    if (!BuildCanStart(source, parser, factor)) return false;
    DropTree();
    // Let go of whatever the arrays name, so that the sizing below makes blocks of the tree's
    // own even for arrays of the scene's counts: the host's memory stays as the host left it.
    vertices = nullptr;
    vertexCount = 0;
    triIndices = nullptr;
    triIndexCount = 0;
    triangleCount = source.triangleCount;
    SetVCnt(source.vertexCount);
    SetVICnt(source.triIndexCount);
    if (source.vertexCount) std::memcpy(vertices, source.vertices, sizeof(KxVec3<float>) * std::size_t(vertexCount));
    if (source.triIndexCount) std::memcpy(triIndices, source.triIndices, sizeof(int) * std::size_t(triIndexCount));
    SetNCnt(0);
    return true;
}

bool KxSceneKDTree::Build(const char* tree, const char* scene, KxWorld& w, int mode)
{
    world = &w;
    // A `.kdf` scene is a mesh to keep as it is: no triangle is dropped and no vertex snapped,
    // whether this call builds or loads, so that a later build with this world agrees.
    const bool sceneIsTree = scene && HasKdfExtension(scene);
    if (sceneIsTree) {
        const int keep[1] = {1};
        w.parser.AddParm(nullptr, "keep", keep, 1);
    }
    if (tree && kx::platform::FileExists(tree)) {
        bool loaded = Load(tree, mode);
        if (loaded && !scene) ClearNormVert();
        return loaded;
    }

    // A build is needed: it takes its geometry from a `.kdf` scene, else from the mesh that
    // the host has put in this object under the scene's name.
    if (!scene) {
        report("The tree %s does not exist and there is no scene to build it from.\n", tree ? tree : "(none)");
        return false;
    }
    BuildFileNames names(*this, tree, scene);
    if (sceneIsTree && !TakeSceneGeometry(scene, w.parser)) return false;
    switch (BuildFromWorld(scene, w)) {
    case BuildOutcome::kInMemory: return Save(tree, scene, true);
    case BuildOutcome::kSavedAndLoaded: return true;
    case BuildOutcome::kFailed: break;
    }
    return false;
}
