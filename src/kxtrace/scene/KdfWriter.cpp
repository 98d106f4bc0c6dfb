// Writing `.kdf` files: the object image, the sections on 16-byte boundaries, the records,
// the face normals and the trailer, through a temporary file that replaces the target only
// when all of it has been written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/platform/Files.h"
#include "kxtrace/Kernel/KDTreeBuildParams.h"
#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxCompactTree.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

/// A stream into a file being replaced.
class FileStream final : public KdfStream {
public:
    explicit FileStream(kx::platform::ReplacingFile& file) : file_(file) {}
    bool Write(const void* data, std::size_t bytes) override { return file_.Write(data, bytes); }

private:
    kx::platform::ReplacingFile& file_;
};

/// A stream into memory.
class MemoryStream final : public KdfStream {
public:
    bool Write(const void* data, std::size_t bytes) override
    {
        std::size_t at = bytes_.size();
        bytes_.resize(at + bytes);
        if (bytes) std::memcpy(bytes_.data() + at, data, bytes);
        return true;
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

/// The parameter prefix of a scene, as the builder chooses it: the name itself, or for a file
/// name with an extension the "profile" of the "model".
const char* ScenePrefix(const char* scene, const KxWParser& parser)
{
    if (!scene) return nullptr;
    return std::strchr(scene, '.') ? parser.GetString("model", "profile") : scene;
}

KdfTrailer MakeTrailer(const KxWorld* world, const char* scene)
{
    KdfTrailer trailer{};
    std::memcpy(trailer.magic, "KBAC", 4);
    trailer.imageBytes = kKdfImageBytes;
    trailer.accuracyScale = 0.25f;
    trailer.tolerance = 0.0002f;
    trailer.expand = 0;
    trailer.scale = 1.0f;
    trailer.version = kKdfVersion;
    trailer.options = kKdfNoTexture;
    if (world) {
        const KxWParser& parser = world->parser;
        trailer.options = KdfRunningOptions(parser);
        if (!parser.GetFloat(nullptr, "expand", &trailer.expand, 1)) trailer.expand = 0;
        if (!parser.GetFloat(nullptr, "scale", &trailer.scale, 1)) trailer.scale = 1.0f;
        std::string program = kx::platform::AbsolutePath(parser.programPath.c_str());
        if (!parser.programPath.empty())
            trailer.programTime = static_cast<uint32_t>(kx::platform::FileModificationTime(program.c_str()));
        ReadBuildParameters(parser, ScenePrefix(scene, parser), trailer.params);
    }
    return trailer;
}

/// One section of the file: where it starts and how many bytes it holds before padding.
struct Section {
    uint32_t offset = 0;
    int64_t bytes = 0;
};

}  // namespace

uint32_t KdfRunningOptions(const KxWParser& parser)
{
    return (parser.Defined("quads", 2) ? kKdfQuads : 0u) | (parser.Defined("meta", 2) ? kKdfMeta : 0u) | kKdfNoTexture;
}

/// Lays out and writes one file image of a tree.
struct KdfWriter {
    const KxSceneKDTree& tree;
    uint32_t mask;
    bool recordsInMemory;
    const char* scene;

    int recordCount = 0;
    bool computeNormals = false;
    int normalCount = 0;
    Section vertices, triIndices, nodeBlock, records, padding, faceNormals;
    int64_t trailerOffset = 0;

    void Plan()
    {
        recordCount = tree.triangleCount + tree.quadsUsed;
        // The tree's normals serve only when they cover every record; otherwise (and always
        // when the records are built into the file) they are computed here.
        computeNormals = !recordsInMemory || !tree.faceNormals || tree.faceNormalCount < recordCount;
        normalCount = computeNormals ? recordCount : tree.faceNormalCount;

        int64_t end = kKdfImageBytes;
        auto place = [&end](Section& s, bool present, int64_t bytes) {
            if (!present) return;
            const int64_t at = Align16(end);
            s.offset = static_cast<uint32_t>(at);  // Refusal() turns away a file past 32-bit offsets
            s.bytes = bytes;
            end = at + bytes;
        };
        place(vertices, (mask & kKdfVertices) && tree.vertexCount && tree.vertices, 12 * int64_t{tree.vertexCount});
        place(triIndices, (mask & kKdfTriIndices) && tree.triIndexCount && tree.triIndices,
              4 * (int64_t{tree.triIndexCount} + kKdfTriIndexGuard));
        bool hasTree = mask & kKdfTree;
        place(nodeBlock, hasTree && int64_t{tree.nodeBytes} + tree.itemBytes != 0,
              int64_t{tree.nodeBytes} + tree.itemBytes);
        place(records, hasTree, kKdfRecordBytes * int64_t{recordCount});
        place(padding, true, sizeof kKdfRecordPadding);
        place(faceNormals, mask & kKdfFaceNormals, 12 * (int64_t{normalCount} + kKdfFaceNormalGuard));
        trailerOffset = Align16(end);
    }

    /// Why loading would refuse the file that this plan lays out, null when it would take it:
    /// a tree needs its node block and records, and its face normals, which shading reads for
    /// every hit; triangle indices without the vertices they name are out of range.
    const char* Refusal() const
    {
        if (!(mask & kKdfTree)) return "it would hold no node block";
        if (trailerOffset > int64_t{UINT32_MAX}) return "it would be larger than the 4 GiB that its 32-bit offsets reach";
        if (!faceNormals.offset) return "it would hold no face normals";
        if (triIndices.offset && !vertices.offset && tree.triangleCount > 0)
            return "its triangle indices would name vertices it does not hold";
        return nullptr;
    }

    KdfObjectImage Image() const
    {
        KdfObjectImage image{};
        const float corners[6] = {tree.box.min.x, tree.box.min.y, tree.box.min.z,
                                  tree.box.max.x, tree.box.max.y, tree.box.max.z};
        std::memcpy(image.box, corners, sizeof corners);
        image.triangleCount = tree.triangleCount;
        image.vertices = vertices.offset;
        image.vertexCount = tree.vertexCount;
        image.triIndices = triIndices.offset;
        image.triIndexCount = tree.triIndexCount;
        image.vertexFlagCount = tree.vertexFlagCount;
        image.faceNormals = faceNormals.offset;
        image.faceNormalCount = computeNormals ? recordCount : tree.faceNormalCount;
        image.texCoordCount = tree.texCoordCount;
        image.vertexColorCount = tree.vertexColorCount;
        image.nodeBlock = nodeBlock.offset;
        image.records = records.offset;
        image.itemBytes = tree.itemBytes;
        image.nodeBytes = tree.nodeBytes;
        image.quadsUsed = tree.quadsUsed;
        image.sectionMask = mask;
        image.trailerOffset = static_cast<uint32_t>(trailerOffset);
        return image;
    }

    /// Writes `bytes` of `data`, then zeros up to the next 16-byte boundary.
    static bool Padded(KdfStream& out, const void* data, int64_t bytes)
    {
        static const char zeros[16] = {};
        return out.Write(data, static_cast<std::size_t>(bytes)) &&
               out.Write(zeros, static_cast<std::size_t>(Align16(bytes) - bytes));
    }

    /// The triangle normals in double precision, then the used quads' along their flat axis.
    std::vector<KxVec3<float>> ComputedNormals() const
    {
        std::vector<KxVec3<float>> normals(static_cast<std::size_t>(normalCount));
        tree.EvaluateNT(normals.data());
        for (int i = 0; i < tree.quadRecordCount; ++i) {
            const QuadRecord& quad = tree.quadRecords[i];
            if (quad.used != 0) normals[static_cast<std::size_t>(tree.triangleCount + quad.number)] = QuadNormal(quad);
        }
        return normals;
    }

    bool WriteNormals(KdfStream& out) const
    {
        // The guard is zero in the file; in memory it stays (1, 0, 0).
        const KxVec3<float> guard{0, 0, 0};
        if (!out.Write(&guard, sizeof guard)) return false;
        int64_t bytes = 12 * (int64_t{normalCount} + kKdfFaceNormalGuard);
        auto fill = static_cast<std::size_t>(Align16(bytes) - bytes);
        std::size_t normalBytes = sizeof(KxVec3<float>) * static_cast<std::size_t>(normalCount);
        if (!computeNormals) {
            static const char zeros[16] = {};
            return out.Write(tree.faceNormals, normalBytes) && out.Write(zeros, fill);
        }
        // Computed normals are followed by the first bytes of "norm padding".
        std::vector<KxVec3<float>> normals = ComputedNormals();
        return out.Write(normals.data(), normalBytes) && out.Write(kKdfNormalPadding, fill);
    }

    bool Write(KdfStream& out, KxSceneKDTree& mutableTree) const
    {
        static const int32_t indexGuard[kKdfTriIndexGuard] = {};
        KdfObjectImage image = Image();
        bool ok = out.Write(&image, sizeof image);
        if (ok && vertices.offset) ok = Padded(out, tree.vertices, vertices.bytes);
        if (ok && triIndices.offset)
            ok = out.Write(indexGuard, sizeof indexGuard) &&
                 Padded(out, tree.triIndices, triIndices.bytes - int64_t{sizeof indexGuard});
        if (ok && nodeBlock.offset) ok = Padded(out, tree.nodeBlock, nodeBlock.bytes);
        if (ok && records.offset)
            ok = recordsInMemory ? out.Write(tree.records, static_cast<std::size_t>(records.bytes))
                                 : mutableTree.CreateTriAccel(&out);
        if (ok) ok = out.Write(kKdfRecordPadding, sizeof kKdfRecordPadding);
        if (ok && faceNormals.offset) ok = WriteNormals(out);
        return ok && WriteTrailer(out);
    }

    /// A loaded tree keeps the trailer of its file, as it was stored: the options and program
    /// of its build, not of the program that saves it. A built tree gets this program's.
    bool WriteTrailer(KdfStream& out) const
    {
        if (std::optional<std::span<const unsigned char>> stored = tree.StoredTrailer())
            return out.Write(stored->data(), stored->size());
        KdfTrailer trailer = MakeTrailer(tree.world, scene);
        return out.Write(&trailer, sizeof trailer);
    }
};

bool KxSceneKDTree::Save(const char* path, const char* scene, bool recordsInMemory)
{
    if (!HasKdfExtension(path)) {
        if (recordsInMemory) {
            errno = EINVAL;
            std::perror("kdt format is not supported\n");
        }
        return false;
    }
    return SaveMMF(path, scene, recordsInMemory);
}

bool KxSceneKDTree::SaveMMF(const char* path, const char* scene, bool recordsInMemory)
{
    // A loaded tree is written through the same writer as a built one, whatever view or
    // buffer it lies in.
    return CopyIntoContinuousMemory(kKdfSaveMask, scene, path, recordsInMemory) != nullptr;
}

KxSceneKDTree* KxSceneKDTree::CopyIntoContinuousMemory(int mask, const char* scene, const char* path,
                                                       bool recordsInMemory)
{
    // Records built into the file are made again from the vertices and the build's quad
    // array. A loaded tree is one continuous image whose records exist only as they lie in
    // it: it cannot build them, and refuses. A finished build has freed its quad array: its
    // records then exist only in memory, and those are written instead, so that no triangle
    // or quad is lost from the file.
    const char* target = path ? path : "memory";
    if (!recordsInMemory && (storage == Storage::kMapped || storage == Storage::kRead)) return nullptr;
    if (!recordsInMemory && (storage != Storage::kBuilt || (quadsUsed > 0 && !quadRecords))) recordsInMemory = true;
    if (!nodeBlock || (recordsInMemory && !records && triangleCount + quadsUsed > 0)) {
        report("There is no tree to save to %s.\n", target);
        return nullptr;
    }
    // Nothing is written that loading would refuse.
    KdfWriter writer = PlanImage(mask, scene, recordsInMemory);
    if (const char* refusal = writer.Refusal()) {
        report("The tree is not saved to %s: %s.\n", target, refusal);
        return nullptr;
    }
    if (!path) return ContinuousCopy(writer).release();

    kx::platform::ReplacingFile file;
    if (!file.Open(path)) {
        report("The tree file %s cannot be created.\n", path);
        return nullptr;
    }
    FileStream stream(file);
    if (!writer.Write(stream, *this) || !file.Commit()) {
        report("The tree file %s could not be written.\n", path);
        return nullptr;
    }
    return this;
}

std::unique_ptr<KxSceneKDTree> KxSceneKDTree::ContinuousCopy(const KdfWriter& writer)
{
    MemoryStream stream;
    if (!writer.Write(stream, *this)) return nullptr;
    std::size_t bytes = stream.bytes().size();
    kx::AlignedPtr<unsigned char> buffer = kx::MakeAligned<unsigned char>(bytes, kx::kCacheAlignment);
    if (!buffer) return nullptr;
    std::memcpy(buffer.get(), stream.bytes().data(), bytes);
    auto copy = std::make_unique<KxSceneKDTree>();
    copy->world = world;
    if (!copy->AdoptImage({}, static_cast<kx::AlignedPtr<unsigned char>&&>(buffer), bytes, "(memory)", false))
        return nullptr;
    copy->SetGuardNormal();
    return copy;
}

KdfWriter KxSceneKDTree::PlanImage(int mask, const char* scene, bool recordsInMemory) const
{
    uint32_t sections = static_cast<uint32_t>(mask);
    if (world && world->parser.Defined("nogeometry", 2)) sections &= ~uint32_t{kKdfVertices | kKdfTriIndices};
    KdfWriter writer{*this, sections, recordsInMemory, scene, 0, false, 0, {}, {}, {}, {}, {}, {}, 0};
    writer.Plan();
    return writer;
}
