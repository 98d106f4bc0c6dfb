// Checks a stored image before anything of it is used: a damaged or truncated file must be
// refused, never read out of bounds, and a sound one must pass whatever the mesh.
#include <cstring>
#include <vector>

#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

/// The check's state: the file, the image and the first problem found.
struct ImageCheck {
    const unsigned char* file;
    int64_t size;
    KdfObjectImage image;
    std::string problem;

    bool Fail(const char* what)
    {
        if (problem.empty()) problem = what;
        return false;
    }

    /// A present section must start on a 16-byte boundary after the object image and end at
    /// or before the trailer.
    bool Section(uint32_t offset, int64_t bytes, const char* what)
    {
        if (offset == 0) return true;
        if (offset % 16 != 0 || offset < kKdfImageBytes || bytes < 0 || offset + bytes > image.trailerOffset)
            return Fail(what);
        return true;
    }

    template <class T>
    const T* At(uint32_t offset) const
    {
        return reinterpret_cast<const T*>(file + offset);
    }

    bool Counts();
    bool Sections();
    bool Disjoint() const;
    bool VertexIndices();
    bool Records();
    bool Tree();
};

bool ImageCheck::Counts()
{
    const KdfObjectImage& m = image;
    if (m.triangleCount < 0 || m.vertexCount < 0 || m.triIndexCount < 0 || m.vertexFlagCount < 0 ||
        m.faceNormalCount < 0 || m.texCoordCount < 0 || m.vertexColorCount < 0 || m.quadsUsed < 0)
        return Fail("a negative count");
    if (m.nodeBytes < 16 || m.nodeBytes % 8 != 0 || m.itemBytes < 0 || m.itemBytes % 4 != 0)
        return Fail("the node block has an impossible size");
    if (m.trailerOffset < kKdfImageBytes || m.trailerOffset > size) return Fail("the trailer offset lies outside the file");
    return true;
}

bool ImageCheck::Sections()
{
    const KdfObjectImage& m = image;
    int64_t recordCount = int64_t{m.triangleCount} + m.quadsUsed;
    bool ok = Section(m.vertices, 12 * int64_t{m.vertexCount}, "the vertex section does not fit") &&
              Section(m.triIndices, 4 * (int64_t{m.triIndexCount} + kKdfTriIndexGuard), "the index section does not fit") &&
              Section(m.vertexFlags, 4 * int64_t{m.vertexFlagCount}, "the vertex-flag section does not fit") &&
              Section(m.faceNormals, 12 * (int64_t{m.faceNormalCount} + kKdfFaceNormalGuard), "the normal section does not fit") &&
              Section(m.texCoords, 8 * int64_t{m.texCoordCount}, "the texture-coordinate section does not fit") &&
              Section(m.vertexColors, 12 * int64_t{m.vertexColorCount}, "the colour section does not fit") &&
              Section(m.nodeBlock, int64_t{m.nodeBytes} + m.itemBytes, "the node block does not fit") &&
              Section(m.records, kKdfRecordBytes * recordCount, "the records do not fit");
    if (!ok) return false;
    if (!Disjoint()) return Fail("two sections overlap");
    if (m.nodeBlock == 0) return Fail("the file holds no node block");
    if (m.records == 0 && recordCount > 0) return Fail("the file holds no records");
    // Shading reads the face normal of every hit and the guard in front of them for a miss,
    // so a tree is of no use without its normal section, however few records it has.
    if (m.faceNormals == 0) return Fail("the file holds no face normals");
    if (m.faceNormals != 0 && m.faceNormalCount < recordCount) return Fail("fewer face normals than records");
    if (m.triIndices != 0 && m.triIndexCount < 4 * int64_t{m.triangleCount}) return Fail("fewer indices than triangles");
    return true;
}

bool ImageCheck::Disjoint() const
{
    // A loaded tree writes into its image: the in-memory guard normal, the records' material
    // flags. Where sections overlap, those writes would land in another section, a node
    // among them, so every section must keep to its own bytes, as the writer lays them out.
    const KdfObjectImage& m = image;
    const int64_t recordCount = int64_t{m.triangleCount} + m.quadsUsed;
    struct Span {
        int64_t start, end;
    } spans[] = {{m.vertices, m.vertices + 12 * int64_t{m.vertexCount}},
                 {m.triIndices, m.triIndices + 4 * (int64_t{m.triIndexCount} + kKdfTriIndexGuard)},
                 {m.vertexFlags, m.vertexFlags + 4 * int64_t{m.vertexFlagCount}},
                 {m.faceNormals, m.faceNormals + 12 * (int64_t{m.faceNormalCount} + kKdfFaceNormalGuard)},
                 {m.texCoords, m.texCoords + 8 * int64_t{m.texCoordCount}},
                 {m.vertexColors, m.vertexColors + 12 * int64_t{m.vertexColorCount}},
                 {m.nodeBlock, m.nodeBlock + int64_t{m.nodeBytes} + m.itemBytes},
                 {m.records, m.records + kKdfRecordBytes * recordCount}};
    for (const Span& a : spans)
        for (const Span& b : spans)
            if (&a != &b && a.start != 0 && b.start != 0 && a.start < b.end && b.start < a.end && a.start < a.end &&
                b.start < b.end)
                return false;
    return true;
}

bool ImageCheck::VertexIndices()
{
    if (image.triIndices == 0) return true;
    // Vertices of a file without its vertex section count as none.
    int64_t vertexCount = image.vertices ? image.vertexCount : 0;
    const int32_t* index = At<int32_t>(image.triIndices) + kKdfTriIndexGuard;
    for (int64_t t = 0; t < image.triangleCount; ++t)
        for (int c = 0; c < 3; ++c)
            if (index[4 * t + c] < 0 || index[4 * t + c] >= vertexCount) return Fail("a vertex index is out of range");
    return true;
}

bool ImageCheck::Records()
{
    if (image.records == 0) return true;
    const TriAccel* record = At<TriAccel>(image.records);
    for (int64_t i = 0; i < image.triangleCount; ++i) {
        const TriAccelTriangle& t = record[i].tri;
        if (t.K() > 2 || t.U() > 2 || t.V() > 2) return Fail("a triangle record names an axis above z");
    }
    for (int64_t i = image.triangleCount; i < int64_t{image.triangleCount} + image.quadsUsed; ++i) {
        const TriAccelQuad& q = record[i].quad;
        if (q.k > 2 || q.u > 2 || q.v > 2) return Fail("a quad record names an axis above z");
    }
    return true;
}

bool ImageCheck::Tree()
{
    const unsigned char* block = file + image.nodeBlock;
    const int64_t nodeEnd = image.nodeBytes;
    const int64_t itemEnd = nodeEnd + image.itemBytes;
    const int64_t firstQuad = image.triangleCount;
    const int64_t lastQuad = firstQuad + image.quadsUsed;
    // Pairs lie after their parent and each is entered once, so the walk ends after at most
    // one visit per node even in a damaged file.
    std::vector<bool> pairSeen(static_cast<std::size_t>(nodeEnd / 16), false);

    struct Pending {
        int64_t offset;
        int depth;
    };
    Pending stack[kMaxTreeDepth + 2];
    int top = 0;
    stack[top++] = {0, 0};
    while (top > 0) {
        Pending at = stack[--top];
        KxKDTreeNode node;
        std::memcpy(&node, block + at.offset, sizeof node);

        if (node.IsInner()) {
            int64_t pair = at.offset + (node.word0 & KxKDTreeNode::kPairMask);
            if (node.Axis() > 2) return Fail("an inner node names an axis above z");
            if (at.depth >= kMaxTreeDepth) return Fail("the tree is deeper than the depth limit");
            if (pair <= at.offset || pair % 16 != 0 || pair + 16 > nodeEnd) return Fail("a child offset is out of range");
            if (node.HasMeta() && pair - int64_t{sizeof(MetaRecord)} < 0) return Fail("a plane record lies outside the block");
            if (pairSeen[static_cast<std::size_t>(pair / 16)]) return Fail("two nodes share a child pair");
            pairSeen[static_cast<std::size_t>(pair / 16)] = true;
            stack[top++] = {pair + 8, at.depth + 1};
            stack[top++] = {pair, at.depth + 1};
            continue;
        }

        int32_t count = node.LeafCount();
        if (count == 0) {
            if (node.word0 != KxKDTreeNode::kEmptyLeaf && node.word0 != KxKDTreeNode::kEmptyBehindSurfaces)
                return Fail("an empty leaf has an unknown word");
            continue;
        }
        int64_t items = at.offset - int64_t{node.word0};
        if (node.word0 > -8 || items % 4 != 0) return Fail("a leaf's item offset is out of range");
        if (count == KxKDTreeNode::kQuadLeafCount) {
            if (items < nodeEnd || items + 4 > itemEnd) return Fail("a quad item lies outside the item area");
            int32_t q;
            std::memcpy(&q, block + items, sizeof q);
            if (q < firstQuad || q >= lastQuad) return Fail("a quad leaf names a record that does not exist");
            continue;
        }
        if (count < 0) return Fail("a leaf has an unknown count");
        if (items - int64_t{sizeof(LeafHeader)} < nodeEnd || items + 4 * int64_t{count} > itemEnd)
            return Fail("a triangle list lies outside the item area");
        for (int32_t i = 0; i < count; ++i) {
            int32_t t;
            std::memcpy(&t, block + items + 4 * int64_t{i}, sizeof t);
            if (t < 0 || t >= image.triangleCount) return Fail("a leaf lists a triangle that does not exist");
        }
    }
    return true;
}

}  // namespace

bool CheckKdfImage(const unsigned char* file, std::size_t size, KdfCheckedImage& out, std::string& problem)
{
    ImageCheck check{file, static_cast<int64_t>(size), {}, {}};
    if (size < kKdfImageBytes) {
        problem = "the file is shorter than its object image";
        return false;
    }
    std::memcpy(&check.image, file, sizeof check.image);
    bool ok = check.Counts() && check.Sections() && check.VertexIndices() && check.Records() && check.Tree();
    if (!ok) {
        problem = check.problem;
        return false;
    }
    out.image = check.image;
    out.trailerLength = size - check.image.trailerOffset;
    return true;
}
