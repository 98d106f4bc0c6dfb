#pragma once

/// The texture mapping of an object's mesh, as the engine reads it.
struct KxWMesh {
    float* texCoords = nullptr;  ///< (s, t) pairs; may be null
    int texCoordCount = 0;       ///< pairs
    /// 4 guard ints, then 4 ints per triangle: the texCoords indices of corners 0, 1, 2 and a
    /// word that is not read. Present only when texIndexCount > 4.
    int* texIndex = nullptr;
    int texIndexCount = 0;  ///< ints, guard included

    static constexpr int kGuardInts = 4;  ///< ints before the first record
    static constexpr int kRecordInts = 4; ///< ints per triangle record
    /// Records present: texIndexCount beyond the guard ints, whole records only.
    int RecordCount() const { return texIndex && texIndexCount > kGuardInts ? (texIndexCount - kGuardInts) / kRecordInts : 0; }
};

/// A scene object as the world sees it: its texture mapping and the material index of each
/// of its triangle records (an index into the world's materials, or KxWorld::kNoMaterial).
struct KxWObject {
    KxWMesh* mesh = nullptr;           ///< null: the object has no texture mapping
    int* triangleMaterials = nullptr;  ///< one index per triangle record
    int triangleMaterialCount = 0;
};
