// libFuzzer entry: a mesh and a set of build parameters decoded from the bytes are built into
// a tree, in memory or through a tree file, saved, and loaded back both ways; every kernel
// family traces rays through what was built and loaded, and a saved file that does not
// load is a fault. The input is small enough that one build takes milliseconds, so that a
// timeout is a real hang of the builder.
//
// Layout of an input, little-endian:
//   byte 0       options: 1 quads, 2 meta, 4 keep, 8 conservative, 16 nogeometry,
//                32 build through a tree file, 64 read that file back into memory (else map
//                it) or, built in memory, save building the records into the file (else
//                from memory), 128 vertices as signed bytes on a grid (else raw floats)
//   byte 1       number of parameter entries, at most kMaxParameters
//   entries      5 bytes each: the key (an index into kKeys) and a 32-bit value, taken as
//                a float or an integer as the key reads it
//   [4 bytes]    the grid spacing, a float (grid vertices only)
//   byte         vertex count
//   vertices     3 signed bytes (grid) or 3 floats each
//   the rest     triangles, three vertex-index bytes each, at most kMaxTriangles; an index
//                past the vertices is the build's to refuse
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxMetaOccluders.h"
#include "FuzzRays.h"
#include "FuzzScratch.h"

namespace {

constexpr int kMaxParameters = 12;
constexpr int kMaxTriangles = 400;

struct Key {
    const char* name;
    bool integer;
};
/// Every build parameter and tree option that takes a number.
constexpr Key kKeys[] = {
    {"max_n_objects_in_cell", true}, {"max_depth", true}, {"max_plunge_without_reduction", true},
    {"worst_cost_delta", false}, {"min_area_ratio", false}, {"max_structure_size_ratio", false},
    {"soft_area_scale", false}, {"soft_depth_scale", false}, {"soft_cost_upper_size", true},
    {"soft_cost_lower_size", true}, {"spacebias", false}, {"delta", false}, {"minEmptyCellRatio", false},
    {"AvgRecProcessing", false}, {"AvgTriProcessing", false}, {"nbins", true}, {"projections_threshold", true},
    {"encourage_perfect_splits", true}, {"need_3D", true}, {"forced_external_box", true}, {"nmetric", false},
    {"ametric", false}, {"revoke_threshold", false}, {"scale", false}, {"expand", false},
    {"arearatio", false}, {"areareduction", false}, {"maxtriocc", true}, {"areaenvelope", false},
    {"rationodes", false}, {"ratioleaves", false},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);

enum Option : uint8_t {
    kQuads = 1,
    kMeta = 2,
    kKeep = 4,
    kConservative = 8,
    kNoGeometry = 16,
    kThroughFile = 32,
    kReadBack = 64,
    kGridVertices = 128,
};

/// Reads the bytes front to back; a read past the end yields zeros and marks the input short.
struct Bytes {
    const uint8_t* p;
    size_t left;
    bool Take(void* out, size_t n)
    {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n, left -= n;
        return true;
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
};

const std::string& TreePath()
{
    static const std::string path = fuzz_scratch::Path("mesh-fuzz", "kdf");
    return path;
}

void ReadParameters(Bytes& in, KxWParser& parser, uint8_t options)
{
    for (const auto& [bit, name] : {std::pair{kQuads, "quads"}, std::pair{kMeta, "meta"}, std::pair{kKeep, "keep"},
                                    std::pair{kConservative, "conservative"}, std::pair{kNoGeometry, "nogeometry"}})
        if (options & bit) parser.AddParm(nullptr, name, "");
    const int entries = std::min<int>(in.Byte(), kMaxParameters);
    for (int i = 0; i < entries; ++i) {
        const Key& key = kKeys[in.Byte() % kKeyCount];
        uint32_t bits = 0;
        in.Take(&bits, 4);
        char value[64];
        float f;
        std::memcpy(&f, &bits, 4);
        if (key.integer) std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(bits));
        else std::snprintf(value, sizeof value, "%.9g", static_cast<double>(f));
        parser.AddParm(nullptr, key.name, value);
    }
}

/// Fills the tree's mesh arrays; false when the input ends before the vertices do.
bool ReadMesh(Bytes& in, KxSceneKDTree& tree, uint8_t options)
{
    float spacing = 0;
    if ((options & kGridVertices) && !in.Take(&spacing, 4)) return false;
    const int vertexCount = in.Byte();
    tree.SetVCnt(vertexCount);
    for (int i = 0; i < vertexCount; ++i) {
        if (options & kGridVertices) {
            int8_t c[3];
            if (!in.Take(c, 3)) return false;
            tree.vertices[i] = {spacing * c[0], spacing * c[1], spacing * c[2]};
        } else {
            float c[3];
            if (!in.Take(c, sizeof c)) return false;
            tree.vertices[i] = {c[0], c[1], c[2]};
        }
    }
    const int triangles = static_cast<int>(std::min<size_t>(in.left / 3, kMaxTriangles));
    tree.SetVICnt(4 * triangles);
    for (int t = 0; t < triangles; ++t) {
        for (int c = 0; c < 3; ++c) tree.triIndices[4 * t + c] = in.Byte();
        tree.triIndices[4 * t + 3] = 0;
    }
    tree.triangleCount = triangles;
    return true;
}

/// A world with one material for every triangle, as a host gives it.
void AddMaterials(KxWorld& world, int triangles)
{
    KxWMaterial m;
    m.red = 0.7f, m.green = 0.5f, m.blue = 0.2f;
    world.AddMaterial(m);
    const std::vector<int> materialOfTriangle(static_cast<size_t>(triangles), 0);
    world.AddObject(materialOfTriangle.data(), triangles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const uint8_t options = in.Byte();
    // The plane-occluder keys keep their values from one build to the next: each input
    // starts from the defaults, so that it fails or passes alone as well.
    MetaState().params = MetaOccluderParams{};
    KxWorld world;
    ReadParameters(in, world.parser, options);
    KxSceneKDTree tree;
    if (!ReadMesh(in, tree, options)) return 0;
    AddMaterials(world, tree.triangleCount);

    // The conservative path needs a tree file to save to: without one it ends the process.
    const bool throughFile = (options & (kThroughFile | kConservative)) != 0;
    bool built = false, saved = false;
    if (throughFile) {
        std::remove(TreePath().c_str());
        built = saved = tree.Build(TreePath().c_str(), "mesh", world, (options & kReadBack) ? 2 : 0);
    } else {
        built = tree.Build("mesh", world);
        // Saved as a host may: from the records in memory, or building them into the file.
        // A built tree that cannot be saved to a memory file system is a fault.
        saved = built && tree.Save(TreePath().c_str(), "mesh", !(options & kReadBack));
        if (built && tree.Root() && !saved) std::abort();
    }
    if (built && tree.Root()) kdf_fuzz::TraceEverything(tree);

    // A saved tree loads back both ways; a file that does not was a failed save reported as
    // a success.
    if (saved)
        for (const int mode : {2, 0}) {
            KxSceneKDTree loaded;
            if (!loaded.Load(TreePath().c_str(), mode)) std::abort();
            if (loaded.Root()) kdf_fuzz::TraceEverything(loaded);
        }
    std::remove(TreePath().c_str());
    return 0;
}
