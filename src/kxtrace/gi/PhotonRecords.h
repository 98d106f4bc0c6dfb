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

/// A photon found by a k-nearest search and its squared distance to the query point.
struct HeapEntry {
    const PhotonItem* record = nullptr;
    float dist2 = 0;
};

}  // namespace kx::gi
