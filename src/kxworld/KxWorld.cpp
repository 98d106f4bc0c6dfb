#include "kxworld/KxWorld.h"

#include <cmath>
#include <deque>
#include <vector>

// The world keeps its records in stable storage (deques never move their elements) and
// publishes plain pointer arrays, which is what the engine reads.
struct KxWorld::Storage {
    std::deque<KxWMaterial> materials;
    std::vector<KxWMaterial*> materialPointers;

    std::deque<KxWMipMapImage> images;
    std::deque<KxWTexture> textures;

    struct Object {
        KxWObject object;
        std::vector<int> triangleMaterials;
        KxWMesh mesh;
        std::vector<float> texCoords;  // owned mapping, when the world made it
        std::vector<int> texIndex;
    };
    std::deque<Object> objects;
    std::vector<KxWObject*> objectPointers;

    std::vector<KxWLight> pointLights, cameraLights, spotLights;
    std::vector<KxWLineLight> lineLights;
    std::vector<KxWAreaLight> areaLights;
    std::deque<std::vector<KxWVec3f>> areaSamples;  // one run per area light
};

namespace {

/// Appends `record` to `store` and republishes the list's pointer and count, which the engine
/// reads as a plain array. Returns the record's index.
template <typename T>
int Publish(std::vector<T>& store, const T& record, T*& list, int& count)
{
    store.push_back(record);
    list = store.data();
    count = static_cast<int>(store.size());
    return count - 1;
}

}  // namespace

KxWorld::KxWorld() : storage_(std::make_unique<Storage>()) {}

KxWorld::~KxWorld() = default;

int KxWorld::AddMaterial(const KxWMaterial& material)
{
    KxWMaterial* stored = &storage_->materials.emplace_back(material);
    hasMaterials = 1;
    return Publish(storage_->materialPointers, stored, materials, materialCount);
}

KxWTexture* KxWorld::AddTexture(const unsigned char* pixels, int width, int height, KxWPixelFormat format,
                                int rowBytes)
{
    KxWMipMapImage& image = storage_->images.emplace_back();
    if (!image.Create(pixels, width, height, format, rowBytes)) {
        storage_->images.pop_back();
        return nullptr;
    }
    KxWTexture& texture = storage_->textures.emplace_back();
    texture.image = &image;
    return &texture;
}

int KxWorld::AddObject(const int* triangleMaterials, int triangleCount, const KxWMesh* mesh)
{
    if (triangleCount < 0 || (triangleCount > 0 && !triangleMaterials)) return -1;
    Storage::Object& added = storage_->objects.emplace_back();
    added.triangleMaterials.assign(triangleMaterials, triangleMaterials + triangleCount);
    added.object.triangleMaterials = added.triangleMaterials.data();
    added.object.triangleMaterialCount = triangleCount;
    if (mesh) {
        added.mesh = *mesh;
        added.object.mesh = &added.mesh;
    }
    return Publish(storage_->objectPointers, &added.object, objects, objectCount);
}

int KxWorld::AddObject(const int* triangleMaterials, int triangleCount, const float* texCoords, int texCoordCount,
                       const int* cornerTexCoords)
{
    // Check the whole mapping first, so that a refused object leaves nothing behind.
    if (triangleCount < 0 || texCoordCount < 0) return -1;
    if (triangleCount > 0 && (!cornerTexCoords || (texCoordCount > 0 && !texCoords))) return -1;
    for (long long i = 0; i < 3LL * triangleCount; ++i)
        if (cornerTexCoords[i] < 0 || cornerTexCoords[i] >= texCoordCount) return -1;

    int index = AddObject(triangleMaterials, triangleCount);
    if (index < 0) return -1;
    Storage::Object& added = storage_->objects.back();
    added.texCoords.assign(texCoords, texCoords + 2LL * texCoordCount);
    // The engine's layout: 4 guard ints, then the three corner indices and one unread word
    // per triangle.
    added.texIndex.assign(KxWMesh::kGuardInts + static_cast<std::size_t>(KxWMesh::kRecordInts) * triangleCount, 0);
    for (int t = 0; t < triangleCount; ++t)
        for (int corner = 0; corner < 3; ++corner)
            added.texIndex[KxWMesh::kGuardInts + KxWMesh::kRecordInts * static_cast<std::size_t>(t) + corner] =
                cornerTexCoords[3LL * t + corner];
    added.mesh.texCoords = added.texCoords.data();
    added.mesh.texCoordCount = texCoordCount;
    added.mesh.texIndex = added.texIndex.data();
    added.mesh.texIndexCount = static_cast<int>(added.texIndex.size());
    added.object.mesh = &added.mesh;
    return index;
}

int KxWorld::AddPointLight(const KxWLight& light)
{
    return Publish(storage_->pointLights, light, pointLights, pointLightCount);
}

int KxWorld::AddCameraLight(const KxWLight& light)
{
    return Publish(storage_->cameraLights, light, cameraLights, cameraLightCount);
}

int KxWorld::AddSpotLight(const KxWLight& light) { return Publish(storage_->spotLights, light, spotLights, spotLightCount); }

int KxWorld::AddLineLight(const KxWLineLight& light)
{
    return Publish(storage_->lineLights, light, lineLights, lineLightCount);
}

int KxWorld::AddAreaLight(KxWVec3f corner0, KxWVec3f corner1, KxWVec3f corner2, float intensity, int sampleCount,
                          float refinementThreshold)
{
    KxWAreaLight light;
    if (!light.SetTriangle(corner0, corner1, corner2) || !std::isfinite(intensity) || sampleCount < 0) return -1;
    const std::vector<KxWVec3f>& samples =
        storage_->areaSamples.emplace_back(SpreadOverTriangle(corner0, corner1, corner2, sampleCount));
    light.samplePoints = samples.data();
    light.sampleCount = sampleCount;
    light.intensity = intensity;
    light.refinementThreshold = refinementThreshold;
    return Publish(storage_->areaLights, light, areaLights, areaLightCount);
}

void KxWorld::ClearLights()
{
    Storage& s = *storage_;
    s.pointLights.clear(), s.cameraLights.clear(), s.spotLights.clear(), s.lineLights.clear(), s.areaLights.clear();
    s.areaSamples.clear();
    pointLights = cameraLights = spotLights = nullptr;
    lineLights = nullptr;
    areaLights = nullptr;
    pointLightCount = cameraLightCount = spotLightCount = lineLightCount = areaLightCount = 0;
}

const KxWMaterial* KxWorld::MaterialOf(int triangle, int object) const
{
    // Rays that hit nothing.
    if (triangle < 0) return missMaterial >= 0 && missMaterial < materialCount ? materials[missMaterial] : &background;
    // The object: a negative or unknown index is the default object.
    if (object < 0 || object >= objectCount) object = defaultObject;
    const KxWObject* o = object >= 0 && object < objectCount ? objects[object] : nullptr;
    // The triangle's index in the object's list.
    if (!o || triangle >= o->triangleMaterialCount) return &unassigned;
    int index = o->triangleMaterials[triangle];
    if (index == kNoMaterial) return nullptr;
    return index >= 0 && index < materialCount ? materials[index] : &unassigned;
}

KxWMaterial* KxWorld::GetMaterial(int triangle, int object)
{
    // The world's own records are not const, so dropping the const of the shared lookup is sound.
    return const_cast<KxWMaterial*>(MaterialOf(triangle, object));
}

const KxWMaterial* KxWorld::GetMaterial(int triangle, int object) const { return MaterialOf(triangle, object); }

KxWMaterial* KxWorld::GetMaterial(int triangle) { return GetMaterial(triangle, -1); }

const KxWMaterial* KxWorld::GetMaterial(int triangle) const { return MaterialOf(triangle, -1); }
