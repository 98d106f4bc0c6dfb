#include "kxtrace/scene/KxMetaOccluders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/KDTreeCell.h"
#include "kxtrace/scene/KxMetaGeometry.h"
#include "kxtrace/scene/KxSceneKDTree.h"

MetaOccluderState& MetaState()
{
    static MetaOccluderState state;
    return state;
}

float GetFloatOrDefault(const KxWParser& parser, const char* key, float fallback)
{
    float value = fallback;
    return parser.GetFloat(nullptr, key, &value, 1) ? value : fallback;
}

int GetIntegerOrDefault(const KxWParser& parser, const char* key, int fallback)
{
    int value = fallback;
    return parser.GetInteger(nullptr, key, &value, 1) ? value : fallback;
}

int CountSubtreeTriangles(const KDTreeCell& cell, int& count, int limit, int* list)
{
    constexpr int kOccluderLeaf = -1, kTooMany = -2;
    if (!cell.IsLeaf()) {
        // A negative result of either child settles the subtree: a wall fitted to a partial
        // list would let rays pass geometry that the list lacks.
        int first = CountSubtreeTriangles(cell.children[0], count, limit, list);
        if (first < 0) return first;
        int second = CountSubtreeTriangles(cell.children[1], count, limit, list);
        if (second < 0) return second;
        return first + second;
    }
    int n = cell.count;
    if (n == 0) return 0;
    if (cell.list == nullptr) return kOccluderLeaf;
    if (limit <= count + n) return kTooMany;
    int added = 0;
    for (int i = 0; i < n; ++i) {
        int t = cell.list[i];
        if (std::find(list, list + count, t) != list + count) continue;
        list[count++] = t;
        added += 1;
    }
    return added;
}

namespace {

constexpr float kNoWall = -1.0f;
constexpr float kUlp = 1.1920928955078125e-07f;

/// Reads the parameters (each defaulting to its last value), the tolerance and the scene area.
void StartMetaPass(const KxSceneKDTree& tree, const KxBoxf& sceneBox, MetaOccluderState& state)
{
    MetaOccluderParams& p = state.params;
    if (tree.world != nullptr) {
        const KxWParser& parser = tree.world->parser;
        p.areaRatio = GetFloatOrDefault(parser, "arearatio", p.areaRatio);
        p.areaReduction = GetFloatOrDefault(parser, "areareduction", p.areaReduction);
        p.maxTriOcc = GetIntegerOrDefault(parser, "maxtriocc", p.maxTriOcc);
        p.areaEnvelope = GetFloatOrDefault(parser, "areaenvelope", p.areaEnvelope);
        p.ratioNodes = GetFloatOrDefault(parser, "rationodes", p.ratioNodes);
        p.ratioLeaves = GetFloatOrDefault(parser, "ratioleaves", p.ratioLeaves);
    }
    KxVec3f e = sceneBox.Extent();
    float smallest = std::min({e.x, e.y, e.z});
    state.tol = std::clamp(smallest / 100, 10.0f, 100.0f) * kUlp;
    state.sceneArea = BoxArea(sceneBox);
}

/// The triangles of the cell that a wall must account for, and their sheets.
struct CellTriangles {
    const int* list = nullptr;
    int n = 0;
    std::vector<KxVec3f> normals;
    std::vector<int> labels;
    int sheets = 0;
};

/// What the search for a wall of one cell found.
struct WallSearch {
    int sheets = 0;     ///< sheets examined (1 for an inherited sheet)
    int n = 0;          ///< triangles of the cell
    int bestCount = 0;  ///< members of the sheet that gave the record
    float best = 0;     ///< score of the record, 0 none
    float record[8] = {0, 0, 0, 0, 0, 0, 0, kNoWall};
};

/// One sheet's candidate plane: normal, mid-plane and half width of its own slab.
struct SheetPlane {
    KxVec3f n;
    Slab slab;
};

/// The slab faces' sections of the reference box; the test that they are large and that
/// the slab is thin against the cell's depth along n.
struct AreaTest {
    float a1 = 0, a2 = 0;
    bool passed = false;
};

class SheetJudge {
public:
    SheetJudge(const KxSceneKDTree& tree, const KxBoxf& box, const KDTreeCell& cell, const CellTriangles& tri,
               const MetaOccluderState& state)
        : tree_(tree), box_(box), tri_(tri), state_(state)
    {
        const MetaOccluderParams& p = state.params;
        reference_ = cell.IsLeaf() ? cell.box : box;
        threshold_ = cell.IsLeaf() ? p.ratioLeaves * BoxArea(cell.box) : p.ratioNodes * BoxArea(box);
    }

    /// Examines sheet c; true with the record and its score when the sheet is a wall.
    bool Judge(int c, float record[8], float& score, int& members) const;

private:
    TriangleSelection Members(int c) const { return {tree_, tri_.list, tri_.n, tri_.labels.data(), c}; }
    /// The slab points of all the cell's triangles, gathered on first use.
    const SlabPoints& AllPoints() const
    {
        if (!allPoints_) allPoints_.emplace(box_, TriangleSelection{tree_, tri_.list, tri_.n});
        return *allPoints_;
    }
    SheetPlane ThinnestMemberPlane(const TriangleSelection& members, const SlabPoints& points) const;
    AreaTest Areas(const SheetPlane& plane, float depth) const;
    bool MembersAgree(const KxVec3f& n, int c, int cnt) const;
    bool CutsTheBox(const SheetPlane& plane, const TriangleSelection& members) const;

    const KxSceneKDTree& tree_;
    const KxBoxf& box_;
    const CellTriangles& tri_;
    const MetaOccluderState& state_;
    KxBoxf reference_;
    float threshold_;
    mutable std::optional<SlabPoints> allPoints_;
};

SheetPlane SheetJudge::ThinnestMemberPlane(const TriangleSelection& members, const SlabPoints& points) const
{
    SheetPlane best{{0, 1, 0}, {0, FLT_MAX}};
    bool first = true;
    for (int i = 0; i < tri_.n; ++i) {
        if (!members.Selected(i)) continue;
        Slab s = points.Fit(tri_.normals[i]);
        if (first || s.halfWidth < best.slab.halfWidth) best = {tri_.normals[i], s};
        first = false;
    }
    return best;
}

AreaTest SheetJudge::Areas(const SheetPlane& plane, float depth) const
{
    AreaTest t;
    float d = plane.slab.offset, h = plane.slab.halfWidth;
    t.a1 = PlaneSectionArea(reference_, plane.n, d - h);
    t.a2 = PlaneSectionArea(reference_, plane.n, d + h);
    t.passed = t.a1 + t.a2 > threshold_ * state_.params.areaEnvelope && std::min(t.a1, t.a2) * depth > threshold_ * h;
    return t;
}

bool SheetJudge::MembersAgree(const KxVec3f& n, int c, int cnt) const
{
    // Count a sign as -1 when negative, +1 otherwise (zero counts as positive).
    auto sign = [](float x) { return x < 0 ? -1 : 1; };
    int sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < tri_.n; ++i) {
        if (tri_.labels[i] != c) continue;
        const KxVec3f& m = tri_.normals[i];
        sums[0] += sign(Dot(m, n));
        sums[1] += sign(m.x);
        sums[2] += sign(m.y);
        sums[3] += sign(m.z);
    }
    return std::any_of(sums, sums + 4, [cnt](int s) { return std::abs(s) == cnt; });
}

bool SheetJudge::CutsTheBox(const SheetPlane& plane, const TriangleSelection& members) const
{
    const KxVec3f& n = plane.n;
    float d = plane.slab.offset, h = plane.slab.halfWidth;

    // Both faces of the slab cross the box.
    EdgeFlags crossed1, crossed2;
    if (CountPlaneEdgeCrossings(box_, n, d - h, crossed1) < 3) return false;
    if (CountPlaneEdgeCrossings(box_, n, d + h, crossed2) < 3) return false;

    // A plane nearly square to an axis must cross only the box edges along that axis.
    int zeros = (n.x == 0) + (n.y == 0) + (n.z == 0);
    if (zeros < 2) {
        for (int a = 0; a < 3; ++a) {
            if (!(std::fabs(n[a]) > 0.99f)) continue;
            for (int e = 0; e < 12; ++e)
                if ((crossed1[e] || crossed2[e]) && kBoxEdges[e].axis != a) return false;
        }
    }

    // No path along the box's edges leads around the sheet from one face to the other.
    int edge;
    return !EdgesConnect(crossed1, crossed2, MarkBlockedEdges(box_, members), edge);
}

bool SheetJudge::Judge(int c, float record[8], float& score, int& members) const
{
    TriangleSelection sheet = Members(c);
    SlabPoints points(box_, sheet);
    int cnt = static_cast<int>(std::count(tri_.labels.begin(), tri_.labels.end(), c));

    // The thinnest slab along a member's normal; depth is the cell's thickness along it.
    SheetPlane plane = ThinnestMemberPlane(sheet, points);
    KxVec3f e = box_.Extent();
    float depth = std::fabs(plane.n.x) * e.x + std::fabs(plane.n.y) * e.y + std::fabs(plane.n.z) * e.z;

    // The mean normal replaces it when its slab is thinner, or when the member plane fails.
    if (cnt >= 2) {
        KxVec3f mean{0, 0, 0};
        for (int i = 0; i < tri_.n; ++i)
            if (tri_.labels[i] == c) mean = mean + tri_.normals[i];
        NormalizeVec(mean);
        SheetPlane meanPlane{mean, points.Fit(mean)};
        if (!(plane.slab.halfWidth > meanPlane.slab.halfWidth) && !Areas(plane, depth).passed)
            plane.slab.halfWidth = FLT_MAX;
        if (plane.slab.halfWidth > meanPlane.slab.halfWidth) plane = meanPlane;
    }

    AreaTest areas = Areas(plane, depth);
    if (!areas.passed) return false;
    float smallest = 10 * state_.tol;
    if (e.x < smallest || e.y < smallest || e.z < smallest) return false;
    if (!MembersAgree(plane.n, c, cnt)) return false;
    if (!CutsTheBox(plane, sheet)) return false;
    if (!(plane.slab.halfWidth >= 0)) return false;

    // The span: the slab of all the cell's triangles along the sheet's normal. It has no part
    // in the tests, so it is measured for walls only, from points gathered once per cell: a
    // cell of many small sheets would otherwise clip all its triangles again for each.
    Slab span = cnt == tri_.n ? plane.slab : AllPoints().Fit(plane.n);

    // Normal, number (0 here), span offset and half width, wall offset and half width.
    const float words[8] = {plane.n.x,   plane.n.y,      plane.n.z,         0,
                            span.offset, span.halfWidth, plane.slab.offset, plane.slab.halfWidth};
    std::copy(words, words + 8, record);
    score = std::min(areas.a1, areas.a2);
    members = cnt;
    return true;
}

bool HasEmptyChild(const KDTreeCell& cell)
{
    for (int i = 0; i < 2; ++i)
        if (cell.children[i].IsLeaf() && cell.children[i].count == 0) return true;
    return false;
}

/// Collects the cell's triangles: an inner cell's subtree list, or a leaf's own list. False
/// when the cell has none to give a wall.
bool CollectTriangles(const KDTreeCell& cell, int maxTriOcc, int triangleCount, std::vector<int>& storage,
                      CellTriangles& tri)
{
    if (cell.IsLeaf()) {
        tri.list = cell.list;
        tri.n = cell.list ? cell.count : 0;
        return tri.n > 0;
    }
    // The list holds each triangle once and stays below the limit: the smaller of the two
    // bounds it, however large a limit the parameters give.
    storage.assign(static_cast<std::size_t>(std::clamp(triangleCount, 0, std::max(maxTriOcc, 0))), 0);
    int count = 0;
    tri.n = CountSubtreeTriangles(cell, count, maxTriOcc, storage.data());
    tri.list = storage.data();
    return tri.n > 0 && !HasEmptyChild(cell);
}

/// Steps 5 to 9 of one cell: decides whether it is examined, and if so finds its best wall.
WallSearch SearchCellWall(const KxSceneKDTree& tree, const KxBoxf& box, const KDTreeCell& parent, KDTreeCell& cell,
                          int inherited, const MetaOccluderState& state)
{
    WallSearch search;
    cell.metaBox = parent.metaBox;
    cell.MetaValue() = kNoWall;

    // Flat cells, and large cells right below a wall, are not examined.
    if (FlatAxisOfBox(box) != -1 || FlatAxisOfBox(cell.box) != -1) return search;
    if (!cell.IsLeaf() && cell.metaBox != nullptr &&
        BoxArea(box) > state.params.areaReduction * BoxArea(*static_cast<const KxBoxf*>(cell.metaBox)))
        return search;

    std::vector<int> storage;
    CellTriangles tri;
    if (!CollectTriangles(cell, state.params.maxTriOcc, tree.triangleCount, storage, tri)) return search;
    search.n = tri.n;

    // Unit normals, and the sheets: one inherited sheet, or those grown in this cell.
    tri.normals.resize(static_cast<std::size_t>(tri.n));
    tri.labels.assign(static_cast<std::size_t>(tri.n), 0);
    for (int i = 0; i < tri.n; ++i) {
        std::array<KxVec3f, 3> c = TriangleCorners(tree, tri.list[i]);
        tri.normals[i] = Cross(c[0] - c[1], c[0] - c[2]);
        NormalizeVec(tri.normals[i]);
    }
    tri.sheets = inherited
                     ? 1
                     : GrowTriangleSheets(box, tree, tri.list, tri.n, tri.normals.data(), state.tol, tri.labels.data())
                           .sheets;
    search.sheets = tri.sheets;

    // The sheet whose smaller slab face cuts the most of the cell wins; the first on ties.
    SheetJudge judge(tree, box, cell, tri, state);
    for (int c = 0; c < tri.sheets; ++c) {
        float record[8], score;
        int members;
        if (judge.Judge(c, record, score, members) && score > search.best) {
            search.best = score;
            std::copy(record, record + 8, search.record);
            search.bestCount = members;
        }
    }
    return search;
}

}  // namespace

void BuildMetaOccluders(KxSceneKDTree& tree, int number, int& counter, const TKxBox<float>& box, KDTreeCell* parent,
                        KDTreeCell* cell, int depth, int inherited)
{
    MetaOccluderState& state = MetaState();
    cell->number = number;
    bool root = number == 0;
    if (root) StartMetaPass(tree, box, state);

    // Examine the cell unless it is too small a part of the scene.
    WallSearch search;
    if (!(BoxArea(box) < state.params.areaRatio * state.sceneArea)) {
        search = SearchCellWall(tree, box, *parent, *cell, inherited, state);
        if (search.best > 0) {
            std::copy(search.record, search.record + 8, cell->meta);
            cell->metaBox = &box;
            (cell->IsLeaf() ? state.metaLeaves : state.metaNodes) += 1;
        }
    }

    // The children; they inherit the sheet when it was the whole of this cell's wall.
    if (!cell->IsLeaf()) {
        int axis = cell->axis;
        float split = static_cast<float>(cell->split);
        KxBoxf below = box, above = box;
        below.max[axis] = split;
        above.min[axis] = split;
        int first = counter + 1, second = counter + 2;
        counter += 2;
        int pass = search.best > 0 && search.sheets == 1 && search.bestCount == search.n;
        BuildMetaOccluders(tree, first, counter, below, cell, &cell->children[0], depth + 1, pass);
        BuildMetaOccluders(tree, second, counter, above, cell, &cell->children[1], depth + 1, pass);
    }

    if (root) report("metanodes/leaves: %i/%i\n", state.metaNodes, state.metaLeaves);
}
