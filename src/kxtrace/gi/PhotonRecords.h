#pragma once
// The records of the photon maps: a photon, a control point (the same layout, with the
// estimate where a photon carries its power, so that one tree and one search serve both), a
// node of the implicit balanced tree, and an entry of the k-nearest heap.
#include <cstddef>
#include <cstdint>

namespace kx::gi {

/// One photon: a surface point reached by light, the power it carries, and for photons of
/// the main map the triangle side it lies on.
struct PhotonItem {
    float x, y, z;
    /// 1 when the photon's direction has a non-negative dot product with its triangle's face
    /// normal (it arrives at the back of the face), 0 when it arrives at the front.
    std::uint8_t side;
    float power[3];  ///< R, G, B
    int triangle;    ///< global photons only; caustic photons leave it unset
};

/// A point on a triangle side at which the main map keeps an estimate of indirect light.
struct ControlPoint {
    float x, y, z;
    std::uint8_t unused;  ///< where a photon keeps its side
    float value[3];       ///< R, G, B, where a photon keeps its power
    int spare;            ///< where a photon keeps its triangle
};

static_assert(sizeof(PhotonItem) == 32 && sizeof(ControlPoint) == 32, "photons and control points are 32 bytes");
static_assert(offsetof(PhotonItem, power) == offsetof(ControlPoint, value) && offsetof(PhotonItem, z) == 8 &&
                  offsetof(ControlPoint, z) == 8,
              "control points keep position and value where photons keep position and power");

/// The coordinate `axis` (0 x, 1 y, 2 z) of a record of either kind.
template <class Record>
float Coordinate(const Record& r, int axis)
{
    return axis == 0 ? r.x : (axis == 1 ? r.y : r.z);
}

/// A node of an implicit balanced tree: node 1 is the root, node k has the children 2k and
/// 2k + 1, node 0 is never used; a tree over n records has 3n nodes.
struct PhotonNode {
    std::uint8_t axis;  ///< 0 x, 1 y, 2 z
    float split;        ///< coordinate of the node's median record on that axis
};
static_assert(sizeof(PhotonNode) == 8, "a tree node is an axis word and a split");

/// A record found by a k-nearest search (a photon or a control point, whichever the tree
/// holds) and its squared distance to the query point.
struct HeapEntry {
    const void* record = nullptr;
    float dist2 = 0;
};

/// The record of a heap entry, as the kind of record the search ran over.
template <class Record>
const Record& FoundRecord(const HeapEntry& e)
{
    return *static_cast<const Record*>(e.record);
}

/// The R, G, B a record carries: a photon's power, a control point's value.
inline const float (&Carried(const PhotonItem& r))[3] { return r.power; }
inline const float (&Carried(const ControlPoint& r))[3] { return r.value; }

/// A photon in the control-point layout, as the caustic map keeps its merged photons: its
/// position, its side, its power where a control point keeps its value, and its triangle.
inline ControlPoint AsPointRecord(const PhotonItem& p)
{
    return {p.x, p.y, p.z, p.side, {p.power[0], p.power[1], p.power[2]}, p.triangle};
}

}  // namespace kx::gi
