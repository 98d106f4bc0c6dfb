#pragma once
#include "kxworld/Export.h"
#include "kxworld/KxWMaterial.h"
#include "kxworld/KxWParser.h"

/// The texture mapping of an object's mesh.
struct KxWMesh {
    float* texCoords = nullptr;  ///< (s, t) pairs; may be null
    int texCoordCount = 0;       ///< pairs
    /// 4 guard ints, then 4 ints per triangle: the texCoords indices of corners 0, 1, 2 and a
    /// word that is not read. Present only when texIndexCount > 4.
    int* texIndex = nullptr;
    int texIndexCount = 0;  ///< ints, guard included
};

/// A scene object as the world sees it: its texture mapping and the material of each of its
/// triangle records.
struct KxWObject {
    KxWMesh* mesh = nullptr;
    int* triangleMaterials = nullptr;  ///< index into the world's materials per triangle record
    int triangleMaterialCount = 0;
};

/// The scene world: parameters, materials, objects, lights and settings.
class KXW_API KxWorld {
public:
    KxWParser parser;

    int hasMaterials = 0;  ///< zero: no material is looked up
    KxWMaterial** materials = nullptr;
    int materialCount = 0;
    int missMaterial = -1;  ///< index of the material of rays that hit nothing; -1: the first

    KxWObject** objects = nullptr;
    int objectCount = 0;
    int defaultObject = 0;
    // TEMPORARY-LOCAL (never commit): settings until the world branch lands
    float exposure = 1, averageCount = 1, noiseAmplitude = 0, brightnessKey = 0.4f, areaLightScale = 0;

    KxWorld();
    KxWorld(const KxWorld&) = delete;
    KxWorld& operator=(const KxWorld&) = delete;
    ~KxWorld();

    /// Adds a material and returns its index; the world keeps a copy.
    int AddMaterial(const KxWMaterial& material);
    /// Adds an object whose triangle record i has material triangleMaterials[i]; returns its index.
    int AddObject(const int* triangleMaterials, int triangleCount, const KxWMesh* mesh = nullptr);

    /// The material of a triangle or quad record index, in the default object; -1 gives the material of rays that
    /// hit nothing. Null when the world has no material for it.
    KxWMaterial* GetMaterial(int triangle);
    const KxWMaterial* GetMaterial(int triangle) const;
    /// The material of a triangle in one object instance; a negative object is the default one.
    KxWMaterial* GetMaterial(int triangle, int object);

private:
    struct Storage;
    Storage* storage_;
};
