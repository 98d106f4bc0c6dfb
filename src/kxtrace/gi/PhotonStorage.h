#pragma once
// A photon map. The main map sorts its once-bounced photons into triangle sides ("slots":
// slot 2t is the front of triangle t, 2t + 1 its back), balances a tree per slot and keeps a
// set of control points per slot, each with an estimate made once from its slot's photons;
// rendering then looks up the nearest control point instead of searching photons. The
// caustic map keeps all its photons in one tree and is searched directly.
//
// Filling a map is a sequence of phases (see PhotonMapPreparation.h). In a parallel phase
// instance i (1-based) of m writes only its own buffer, count and query record and the slots
// or triangles s with s mod m = i - 1; the steps that touch the whole map run on one thread
// between the phases. While frames render the map is only read, except that each instance
// writes its own query record.
#include <cstdint>
#include <vector>

#include "kxtrace/common/KxVec3.h"
#include "kxtrace/gi/PhotonRecords.h"
#include "kxtrace/gi/PhotonTree.h"

class KxSceneObject;
class KxSceneTriMesh;

namespace kx::gi {

/// How a map is searched while frames render.
enum PhotonMapMode : int {
    kOneTree = 0,            ///< all photons in one tree (the caustic map)
    kSlotControlPoints = 1,  ///< per-slot trees and control points (the main map)
};

template <class Item>
class PhotonStorage {
public:
    /// The photon count the map is meant for. The buffers grow past it when the lights ask
    /// for more: dropping photons would darken whole directions.
    static constexpr int kMaxPhotons = 5000000;
    /// The share of control points among all triangle sides: about 2 x 100000 in all.
    static constexpr float kControlPointShare = 100000.0f;

    int maxPhotons = kMaxPhotons;
    int triangleCount = 0;  ///< T
    int photonCount = 0;    ///< photons of the map after a merge or sort
    int threadCount = 0;    ///< m: buffers and query records, one per instance
    std::vector<int> slotFirst;   ///< 2T: index in `photons` of each slot's first photon, -1 when empty
    std::vector<int> slotCount;   ///< 2T: photons of each slot
    std::vector<std::vector<Item>> buffers;  ///< m: each instance's photons as generated
    std::vector<int> bufferCount;            ///< m: photons stored in each buffer
    std::vector<Item> photons;  ///< main map: all photons, sorted by slot
    int controlPointCount = 0;
    std::vector<int> slotControlPointCount;  ///< 2T, each at least 1
    /// The records a single-tree search runs over, all of the photon layout: the main map's
    /// control points, slot after slot, or the caustic map's merged photons, ordered for
    /// its one tree.
    std::vector<ControlPoint> points;
    std::vector<int> slotControlPointFirst;  ///< 2T: index in `points` of each slot's first one
    std::vector<PhotonNode> nodes;           ///< caustic map: the one tree over `points`
    std::vector<std::vector<PhotonNode>> slotControlPointNodes;  ///< 2T: each slot's control-point tree
    std::vector<std::vector<PhotonNode>> slotPhotonNodes;        ///< 2T: each slot's photon tree; empty when empty
    std::vector<PhotonQuery> queries;  ///< m: instance i's at index i - 1
    std::uint32_t controlPointSeed = 900;  ///< never reset: each build continues the sequence
    int mode = kOneTree;
    std::uint8_t rebuild = 1;  ///< set until the map is built for the current scene and context
    const KxSceneTriMesh* scene = nullptr;  ///< the mesh the map was built for

    /// Releases every array of a previous build, then sizes the map for `mesh` and m
    /// instances in `newMode`: empty buffers, 2T slot entries, m query records with k 100
    /// and radius 1e6. Sets `rebuild`. Throws std::bad_alloc when memory runs out.
    void Size(const KxSceneTriMesh& mesh, int m, PhotonMapMode newMode);
    /// Releases every array; counts 0, `rebuild` set. The generator state stays.
    void Release();

    /// The main map's counting sort of the buffers into `photons` by slot, keeping buffer
    /// order within a slot; an empty slot gets first -1 and count 0. Sets photonCount.
    void SortIntoSlots();
    /// The caustic map's merge of the buffers into `points`, in buffer order, and its one
    /// tree, built with query record 0. No tree when there are no photons.
    void MergeIntoOneTree();
    /// The photon trees of the slots s = thread, thread + m, ... (thread = instance - 1).
    void BuildSlotPhotonTrees(int thread);
    /// Gives each slot its share of control points by its triangle's area and places them
    /// uniformly on the triangle with the map's generator; values are made later.
    void PlaceControlPoints();
    /// The control-point trees of the slots s = thread, thread + m, ..., which reorder the
    /// slots' points. Every instance must finish this before any makes values.
    void BuildSlotControlPointTrees(int thread);
    /// The values of the control points of triangles t = thread, thread + m, ...: the power
    /// of the up to 100 nearest photons of the same slot over (found + 1), 0 where fewer
    /// than 2 lie within reach or they span no area of the triangle.
    void ValueSlotControlPoints(int thread);
    /// Both control-point steps of one instance, one after the other: only for m = 1.
    void BuildSlotControlPoints(int thread);

    /// Caustic estimate at p: the power of the up to 50 nearest photons within radius 1e4,
    /// times 1 / (largest squared distance among them + 1); 0 when fewer than 2 are found,
    /// the map is empty, or `thread` has no query record.
    void EstimateNearestPhotons(const float (&p)[3], float (&out)[3], int thread);
    /// The value of the control point of `slot` nearest to p within radius 1e4, or 0 when
    /// none lies within it, the slot has none, or `thread` has no query record.
    void ControlPointValue(int slot, const float (&p)[3], float (&out)[3], int thread);

private:
    void CornersOf(int triangle, KxVec3f (&corners)[3]) const;
};

/// The two maps of the process, which outlive every tracer: made empty on first use,
/// released at exit. `context` is the driver context the maps were last prepared by.
struct PhotonMaps {
    PhotonStorage<PhotonItem> MainPhotonMap;
    PhotonStorage<PhotonItem> CausticPhotonMap;
    std::uint64_t context = 0;
};

/// The process's photon maps.
PhotonMaps& ProcessPhotonMaps();

/// The face normal of triangle `id` of the mesh, normalised with the refined reciprocal
/// square root; (0, 1, 0) when that reciprocal is not above 2.22e-16 or not a number. Index
/// -1 reads the mesh's guard normal.
KxVec3f UnitFaceNormal(const KxSceneTriMesh& mesh, int id);

/// True when the scene is a triangle mesh whose vertices, triangle indices and face normals
/// the photon maps can read; otherwise reports why, naming `kind`.
bool IsPhotonMesh(const KxSceneObject* scene, const char* kind);

}  // namespace kx::gi
