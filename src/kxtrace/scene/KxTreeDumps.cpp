// Text dumps of the compact tree: a node listing, a plot script in MATLAB syntax (boxes
// through qdViewBox, triangles through patch) and an assembler listing of the block.
#include "kxtrace/scene/KxTreeDumps.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

std::array<KxVec3f, 3> RecoverTriangleCorners(const TriAccel& record)
{
    const TriAccelTriangle& r = record.tri;
    int k = r.K(), u = r.U(), v = r.V();
    // The edge words are e / D; their determinant is 1 / D, so dividing by it gives e back.
    float det = r.e1v * r.e0u - r.e1u * r.e0v;
    const float pu[3] = {r.pu, r.pu + r.e0u / det, r.pu + r.e1u / det};
    const float pv[3] = {r.pv, r.pv + r.e0v / det, r.pv + r.e1v / det};
    std::array<KxVec3f, 3> corners;
    for (int i = 0; i < 3; ++i) {
        corners[i][u] = pu[i];
        corners[i][v] = pv[i];
        corners[i][k] = r.d - r.nu * pu[i] - r.nv * pv[i];
    }
    return corners;
}

namespace {

int NodeIndex(const KxSceneKDTree* tree, const KxKDTreeNode* node) { return static_cast<int>(node - tree->nodeBlock); }

double D(float x) { return static_cast<double>(x); }

/// "/count" after a child's index when the child is a leaf.
void ReportLeafCount(const KxKDTreeNode* child)
{
    if (child->IsLeaf()) report("/%i", child->LeafCount());
}

/// The box of a quad record: its rectangle on u, v and its plane on k.
KxBoxf QuadBox(const TriAccelQuad& q)
{
    KxBoxf box;
    box.min[q.k] = box.max[q.k] = q.position;
    box.min[q.u] = q.uMin, box.max[q.u] = q.uMax;
    box.min[q.v] = q.vMin, box.max[q.v] = q.vMax;
    return box;
}

/// A plane record: the normal in brackets, the two float pairs, and the cell number.
void ReportMetaWords(bool leaf, const MetaRecord& m)
{
    double n0 = D(m.normal[0]), n1 = D(m.normal[1]), n2 = D(m.normal[2]);
    double w4 = D(m.words[0]), w5 = D(m.words[1]), w6 = D(m.words[2]), w7 = D(m.words[3]);
    if (leaf)
        report("; meta-x: [%f,%f,%f] %f+%f %f+%f (%i) ", n0, n1, n2, w4, w5, w6, w7, m.number);
    else
        report("\tmeta: [%f,%f,%f] %f+%f %f+%f (%i)", n0, n1, n2, w4, w5, w6, w7, m.number);
}

/// Header line of a node: its kind, numbers and plane record.
void ReportNodeHeader(int id, const KxKDTreeNode* nodes, const KxKDTreeNode* node, const KxBoxf& box, int depth)
{
    int index = static_cast<int>(node - nodes);
    report("\n%%%% ");
    if (depth >= 0) report("%i:", depth);
    if (node->IsLeaf()) {
        bool flat = box.max.z == box.min.z || box.max.y == box.min.y || box.max.x == box.min.x;
        report(" %iD-leaf ", flat ? 2 : 3);
        if (id >= 0) report("%i/", id);
        report("%i/%i", index, node->LeafCount());
        if (node->IsEmptyLeaf() && node->word0 == KxKDTreeNode::kEmptyBehindSurfaces) report(" IO ");
        if (node->IsTriangleLeaf() && HeaderOf(node)->meta.words[3] >= 0)
            ReportMetaWords(true, HeaderOf(node)->meta);
        return;
    }
    report(" %cnode ", 'i');
    if (id >= 0) report("%i/", id);
    report("%i = %i", index, static_cast<int>(node->Left() - nodes));
    ReportLeafCount(node->Left());
    report(" + %i", static_cast<int>(node->Right() - nodes));
    ReportLeafCount(node->Right());
    report("\t(%i, %g)", node->Axis(), D(node->Split()));
    if (node->HasMeta()) ReportMetaWords(false, *MetaOf(node));
}

char KindLetter(const KxKDTreeNode* node)
{
    if (node->IsInner()) return 'n';
    if (node->IsEmptyLeaf()) return 'e';
    return node->IsTriangleLeaf() ? 'p' : 'q';
}

}  // namespace

void KxSceneKDTree::PrintOutTree(const KxSceneKDTree* tree, const HandleKDTree& node, int depth)
{
    const KxKDTreeNode* n = node;
    if (n->IsInner()) {
        const KxKDTreeNode *left = n->Left(), *right = n->Right();
        report("%i.node %i: ", depth, NodeIndex(tree, n));
        report("%i", NodeIndex(tree, left));
        ReportLeafCount(left);
        report("\t+ %i", NodeIndex(tree, right));
        ReportLeafCount(right);
        report("\t(%i, %f)\n", n->Axis(), D(n->Split()));
        HandleKDTree l = left, r = right;
        PrintOutTree(tree, l, depth + 1);
        PrintOutTree(tree, r, depth + 1);
        return;
    }
    if (n->IsQuadLeaf()) {
        const TriAccelQuad& q = tree->records[n->Items()[0]].quad;
        report("%i.quad %i: r%i%i = [[%f %f] [%f %f]]\n", depth, NodeIndex(tree, n), q.u, q.v, D(q.uMin), D(q.vMin),
               D(q.uMax), D(q.vMax));
        return;
    }
    if (n->IsTriangleLeaf()) {
        report("%i.leaf %i/%i:", depth, NodeIndex(tree, n), n->LeafCount());
        for (int i = 0; i < n->LeafCount(); ++i) report(" %i", n->Items()[i]);
    }
    report("\n");
}

void KxSceneKDTree::DisplayTree(int id, int& counter, const KxSceneKDTree* tree, const HandleKDTree& node,
                                const TKxBox<float>& box, int depth)
{
    DisplayNode(id, tree, tree->nodeBlock, node, box, depth);
    const KxKDTreeNode* n = node;
    if (!n->IsInner()) return;
    // Every inner node takes the next two numbers for its children.
    int c = counter;
    counter = c + 2;
    int axis = n->Axis();
    KxBoxf below = box, above = box;
    below.max[axis] = n->Split();
    above.min[axis] = n->Split();
    HandleKDTree left = n->Left(), right = n->Right();
    DisplayTree(c + 2, counter, tree, left, below, depth + 1);
    DisplayTree(c + 3, counter, tree, right, above, depth + 1);
}

void KxSceneKDTree::DisplayNode(int id, const KxSceneKDTree* tree, const KxKDTreeNode* nodes,
                                const HandleKDTree& node, const TKxBox<float>& box, int depth)
{
    const KxKDTreeNode* n = node;
    ReportNodeHeader(id, nodes, n, box, depth);

    // The smallest non-zero extent and the surface area of the cell.
    KxVec3f e = box.Extent();
    float ms = FLT_MAX;
    for (float x : {e.x, e.y, e.z})
        if (x > 0 && x < ms) ms = x;
    float area = 2 * (e.x * e.y + e.x * e.z + e.y * e.z);
    report(";\tms = %g; []=%g\n", D(ms), D(area));

    // Colours: depth, position in the block and relative size.
    int index = static_cast<int>(n - nodes);
    double c1 = std::min(depth / 50.0, 1.0);
    double c2 = std::min(index / static_cast<double>(tree->nodeBytes / 8), 1.0);
    double c3 = std::min(1.0 - D(area) / D(tree->box.SurfaceArea()), 1.0);
    report("qdViewBox([[%g,%g,%g];[%g,%g,%g]],[%4.2f,%4.2f,%4.2f],'y');\t%%%% %c=%015.3f\n", D(box.min.x),
           D(box.min.y), D(box.min.z), D(box.max.x), D(box.max.y), D(box.max.z), c1, c2, c3, KindLetter(n), D(area));

    // Word 1 of an inner node is its split, so a leaf's kind is read only after IsLeaf.
    if (n->IsInner()) return;
    if (n->IsQuadLeaf()) {
        int record = n->Items()[0];
        const TriAccelQuad& q = tree->records[record].quad;
        KxBoxf qb = QuadBox(q);
        report("%%%% %i/quad: %i-split @ %g; t = %i;\nqdViewBox([[%g,%g,%g];[%g,%g,%g]],[%4.2f,%4.2f,%4.2f],'g');\n",
               record, q.k, D(q.position), q.materialKey, D(qb.min.x), D(qb.min.y), D(qb.min.z), D(qb.max.x),
               D(qb.max.y), D(qb.max.z), 1 - c1, 1 - c2, 1 - c3);
        return;
    }
    if (!n->IsTriangleLeaf()) return;
    int count = n->LeafCount();
    const int32_t* list = n->Items();
    double blockBytes = static_cast<double>(tree->nodeBytes) + tree->itemBytes;
    double c = std::min((reinterpret_cast<const char*>(list) - reinterpret_cast<const char*>(nodes)) / blockBytes, 1.0);
    for (int i = 0; i < count; ++i) {
        int t = list[i];
        std::array<KxVec3f, 3> p = RecoverTriangleCorners(tree->records[t]);
        double a = std::min((i + 1) / static_cast<double>(count), 1.0);
        double b = std::min(t / static_cast<double>(tree->triangleCount), 1.0);
        report("patch([%g,%g,%g],[%g,%g,%g],[%g,%g,%g],[%g,%g,%g],'FaceAlpha',0.2); %%%% %i\n", D(p[0].x), D(p[1].x),
               D(p[2].x), D(p[0].y), D(p[1].y), D(p[2].y), D(p[0].z), D(p[1].z), D(p[2].z), a, b, c, t);
    }
}

bool KxSceneKDTree::SaveAsmDump(const char* path) const
{
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    bool ok = std::fputs(".sdata\n.globl treeData\n.align 2\ntreeData:\n", file) >= 0;

    // The node block word by word, the last word padded with zero bytes, then zero words up
    // to a multiple of four.
    int bytes = nodeBytes + itemBytes;
    int words = (bytes + 3) / 4;
    const unsigned char* block = reinterpret_cast<const unsigned char*>(nodeBlock);
    for (int w = 0; w < words && ok; ++w) {
        uint32_t word = 0;
        std::memcpy(&word, block + 4 * w, static_cast<std::size_t>(std::min(4, bytes - 4 * w)));
        ok = std::fprintf(file, ".long %#x\n", word) > 0;
    }
    for (int w = words; w % 4 != 0 && ok; ++w) ok = std::fputs(".long 0x0\n", file) >= 0;

    // The triangle records only; quad records are not listed.
    ok = ok && std::fputs(".globl triData\ntriData:\n", file) >= 0;
    for (int t = 0; t < triangleCount && ok; ++t)
        for (int w = 0; w < 12 && ok; ++w) ok = std::fprintf(file, ".long %#x\n", records[t].word[w]) > 0;

    // Buffered writes fail late: the close decides as well.
    ok = ok && std::fflush(file) == 0 && !std::ferror(file);
    return std::fclose(file) == 0 && ok;
}
