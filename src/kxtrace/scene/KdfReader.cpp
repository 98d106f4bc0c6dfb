// Loading `.kdf` files: the file is checked whole, then its image is installed in the tree
// and the section pointers are set into the view or the buffer, where the tree is used in
// place. A refused file leaves the tree as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/KDTreeBuildParams.h"
#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

void PrintRule(int n)
{
    for (int i = 0; i < n; ++i) std::fputc('=', stdout);
    std::fflush(stdout);
}

void PrintStoredTrailer(const KdfTrailer& stored)
{
    PrintRule(40);
    time_t written = static_cast<time_t>(stored.programTime);
    const char* when = std::ctime(&written);
    report("\nTree was created by executable from\n%s", when ? when : "an unknown time\n");
    report("with the following parameters:\n\naccuracy scale = %f\nmodel scale = %g\ntriangle expansion ratio = %g\n"
           "quads are%s used\nmetaoccluders are%s used\ntextures are%s supported\n",
           0.25, static_cast<double>(stored.scale), static_cast<double>(stored.expand),
           stored.options & kKdfQuads ? "" : " not", stored.options & kKdfMeta ? "" : " not",
           stored.options & kKdfNoTexture ? " not" : "");
    PrintBuildParameters(stored.params);
    PrintRule(40);
}

/// Compares a stored trailer with the one this program would write. Sound files with another
/// version or other quads or meta options load with a warning; only a different texture
/// option refuses the file (false).
bool AcceptTrailer(const unsigned char* trailer, std::size_t length, const KxWParser& parser)
{
    KdfTrailer stored{};
    std::memcpy(&stored, trailer, length < sizeof stored ? length : sizeof stored);
    uint32_t expected = KdfRunningOptions(parser);

    bool warn = true;
    if (length == 0) {
        report("The loaded tree has no version information (old format).\n");
    } else {
        if (parser.Defined("treeinfo", 2) && length >= sizeof stored) PrintStoredTrailer(stored);
        if (length != sizeof stored || stored.version != kKdfVersion) {
            report("\nThe loaded tree was built with different version control system.\n");
        } else if (stored.imageBytes != kKdfImageBytes) {
            report("\nDifferent kd-tree structure detected.\n");
        } else if (std::memcmp(stored.magic, "KBAC", 4) != 0) {
            report("\nTree is corrupted.\n");
        } else if (stored.options == expected) {
            warn = false;
        } else {
            report("\nDifferent critical options:\n");
            auto bit = [](uint32_t options, uint32_t b) { return (options & b) ? 1 : 0; };
            if ((stored.options ^ expected) & kKdfQuads)
                report("quads: %i in executable; %i in file\n", bit(expected, kKdfQuads), bit(stored.options, kKdfQuads));
            if ((stored.options ^ expected) & kKdfMeta)
                report("meta : %i in executable; %i in file\n", bit(expected, kKdfMeta), bit(stored.options, kKdfMeta));
            if ((stored.options ^ expected) & kKdfNoTexture) {
                report("notex: %i in executable; %i in file\n", bit(expected, kKdfNoTexture),
                       bit(stored.options, kKdfNoTexture));
                return false;
            }
        }
    }
    if (warn) {
        PrintRule(55);
        report("\nCorrectness of results is not guaranteed.\nRebuild the tree to match the current software version.\n");
        PrintRule(55);
        report("\n");
    }
    return true;
}

}  // namespace

bool KxSceneKDTree::InImage(const void* p) const
{
    const unsigned char* start = view_.empty() ? buffer_.get() : static_cast<const unsigned char*>(view_.data());
    const unsigned char* q = static_cast<const unsigned char*>(p);
    return p && start && q >= start && q < start + loadedBytes_;
}

void KxSceneKDTree::KeepLoadedArrays()
{
    if (view_.empty() && !buffer_) return;
    // Each sized array that lies in the image moves into a block of the mesh's own, contents
    // and all; the face normals go with the image, since the build makes them anew.
    auto keep = [this](auto*& data, int& count, void (KxSceneTriMesh::*size)(int), std::size_t bytesEach) {
        if (!InImage(data)) return;
        const void* from = data;
        const int n = count;
        data = nullptr;
        count = 0;
        (this->*size)(n);
        if (data) std::memcpy(data, from, bytesEach * static_cast<std::size_t>(n));
    };
    keep(vertices, vertexCount, &KxSceneTriMesh::SetVCnt, sizeof(KxVec3<float>));
    keep(triIndices, triIndexCount, &KxSceneTriMesh::SetVICnt, sizeof(int));
    keep(texCoords, texCoordCount, &KxSceneTriMesh::SetTexVCnt, 2 * sizeof(float));
    keep(vertexColors, vertexColorCount, &KxSceneTriMesh::SetColVCnt, 3 * sizeof(float));
    // The vertex flags have no sizing of the mesh's: the tree keeps their copy.
    if (InImage(vertexFlags)) {
        ownVertexFlags_ = std::make_unique<unsigned int[]>(static_cast<std::size_t>(vertexFlagCount));
        std::copy_n(vertexFlags, vertexFlagCount, ownVertexFlags_.get());
        vertexFlags = ownVertexFlags_.get();
    }
    ReleaseAll();
}

std::optional<std::span<const unsigned char>> KxSceneKDTree::StoredTrailer() const
{
    if (storage != Storage::kMapped && storage != Storage::kRead) return std::nullopt;
    const unsigned char* start = view_.empty() ? buffer_.get() : static_cast<const unsigned char*>(view_.data());
    return std::span<const unsigned char>(start + trailerOffset_, loadedBytes_ - trailerOffset_);
}

void KxSceneKDTree::RebaseSectionPointers(const KdfObjectImage& image)
{
    unsigned char* at = static_cast<unsigned char*>(base);
    auto section = [at](uint32_t offset, std::size_t skip) { return offset ? at + offset + skip : nullptr; };
    vertices = reinterpret_cast<KxVec3<float>*>(section(image.vertices, 0));
    triIndices = reinterpret_cast<int*>(section(image.triIndices, 4 * kKdfTriIndexGuard));
    vertexFlags = reinterpret_cast<unsigned int*>(section(image.vertexFlags, 0));
    faceNormals = reinterpret_cast<KxVec3<float>*>(section(image.faceNormals, 12 * kKdfFaceNormalGuard));
    texCoords = reinterpret_cast<float*>(section(image.texCoords, 0));
    vertexColors = reinterpret_cast<float*>(section(image.vertexColors, 0));
    nodeBlock = reinterpret_cast<KxKDTreeNode*>(section(image.nodeBlock, 0));
    records = reinterpret_cast<TriAccel*>(section(image.records, 0));
}

/// Keeps the host's vertex normals when they can serve the loaded mesh: every corner they
/// would be read at exists.
static bool VertexNormalsFit(const KxSceneTriMesh& mesh)
{
    if (!mesh.vertexNormals) return false;
    if (mesh.normalIndices) {
        if (mesh.normalIndexCount < 3 * mesh.triangleCount) return false;
        for (int i = 0; i < 3 * mesh.triangleCount; ++i)
            if (mesh.normalIndices[i] < 0 || mesh.normalIndices[i] >= mesh.vertexNormalCount) return false;
        return true;
    }
    return mesh.triIndices && mesh.vertexNormalCount >= mesh.vertexCount;
}

bool KxSceneKDTree::AdoptImage(kx::platform::FileView view, kx::AlignedPtr<unsigned char> buffer, std::size_t bytes,
                               const char* name, bool checkTrailer)
{
    // Check the whole file first: only a sound one replaces the present contents.
    const unsigned char* file = view.empty() ? buffer.get() : static_cast<const unsigned char*>(view.data());
    KdfCheckedImage checked;
    std::string problem;
    if (!CheckKdfImage(file, bytes, checked, problem)) {
        report("The tree file %s is refused: %s.\n", name, problem.c_str());
        return false;
    }
    const KdfObjectImage& image = checked.image;
    if (checkTrailer && world && !AcceptTrailer(file + image.trailerOffset, checked.trailerLength, world->parser))
        return false;

    // Release the present contents: the old image with every pointer into it, a built tree,
    // and the arrays that the mesh allocated, which the image's replace.
    ReleaseAll();
    Release();
    SetVCnt(0);
    SetVICnt(0);
    SetNCnt(0);
    SetTexVCnt(0);
    SetColVCnt(0);
    bool mapped = !view.empty();
    view_ = static_cast<kx::platform::FileView&&>(view);
    buffer_ = static_cast<kx::AlignedPtr<unsigned char>&&>(buffer);
    loadedBytes_ = bytes;
    trailerOffset_ = image.trailerOffset;
    storage = mapped ? Storage::kMapped : Storage::kRead;

    // Take the image's fields; an absent section counts as empty.
    std::memcpy(&box, image.box, sizeof box);
    triangleCount = image.triangleCount;
    auto present = [](uint32_t offset, int count) { return offset ? count : 0; };
    vertexCount = present(image.vertices, image.vertexCount);
    triIndexCount = present(image.triIndices, image.triIndexCount);
    vertexFlagCount = present(image.vertexFlags, image.vertexFlagCount);
    faceNormalCount = present(image.faceNormals, image.faceNormalCount);
    texCoordCount = present(image.texCoords, image.texCoordCount);
    vertexColorCount = present(image.vertexColors, image.vertexColorCount);
    itemBytes = image.itemBytes;
    nodeBytes = image.nodeBytes;
    quadsUsed = image.quadsUsed;
    base = const_cast<unsigned char*>(file);
    imageSize = mapped ? static_cast<int>(image.trailerOffset) : 0;
    RebaseSectionPointers(image);
    builder = nullptr;
    ownVertexFlags_.reset();
    if (!VertexNormalsFit(*this)) ClearNormVert();
    return true;
}

void KxSceneKDTree::SetGuardNormal()
{
    // The file stores a zero guard; in memory a miss reads (1, 0, 0).
    if (faceNormals) faceNormals[-1] = {1, 0, 0};
}

bool KxSceneKDTree::LoadMapped(const char* name, kx::platform::FileView::Access access, bool checkTrailer)
{
    kx::platform::FileView view;
    if (!view.Open(name, access)) return false;
    NextMappingNumber();
    std::size_t bytes = view.size();
    if (!AdoptImage(static_cast<kx::platform::FileView&&>(view), {}, bytes, name, checkTrailer)) return false;
    // A write-through view would carry the guard into the file; the conservative path sets it
    // once the view is copy-on-write again.
    if (access == kx::platform::FileView::Access::kCopyOnWrite) SetGuardNormal();
    return true;
}

std::size_t KxSceneKDTree::LoadFile(const char* name)
{
    kx::AlignedPtr<unsigned char> buffer;
    std::size_t bytes = 0;
    if (!kx::platform::ReadWholeFile(name, buffer, bytes)) return 0;
    if (!AdoptImage({}, static_cast<kx::AlignedPtr<unsigned char>&&>(buffer), bytes, name, false)) return 0;
    SetGuardNormal();
    return bytes;
}

std::size_t KxSceneKDTree::LoadMMF(const char* name, int number)
{
    (void)number;  // the mapping number names nothing on this platform
    return LoadMapped(name, kx::platform::FileView::Access::kCopyOnWrite, false) ? loadedBytes_ : 0;
}

bool HasKdfExtension(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return dot && std::strcmp(dot, ".kdf") == 0;
}

bool KxSceneKDTree::Load(const char* name, int mode)
{
    if (!HasKdfExtension(name)) {
        errno = EINVAL;
        std::perror("only kdf files are supported\n");
        return false;
    }
    if (mode == 2) {
        kx::AlignedPtr<unsigned char> buffer;
        std::size_t bytes = 0;
        if (!kx::platform::ReadWholeFile(name, buffer, bytes)) return false;
        if (!AdoptImage({}, static_cast<kx::AlignedPtr<unsigned char>&&>(buffer), bytes, name, true)) return false;
        SetGuardNormal();
        return true;
    }
    return LoadMapped(name, kx::platform::FileView::Access::kCopyOnWrite, true);
}

int NextMappingNumber()
{
    static KdfProcessState state;
    return ++state.mappingNumber;
}
