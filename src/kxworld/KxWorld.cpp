#include "kxworld/KxWorld.h"

#include <deque>
#include <memory>
#include <vector>

// The world keeps its records in stable storage and publishes plain pointer arrays,
// which is what the engine reads.
struct KxWorld::Storage {
    std::deque<KxWMaterial> materials;
    std::vector<KxWMaterial*> materialPointers;
    struct Object {
        KxWObject object;
        std::vector<int> triangleMaterials;
        KxWMesh mesh;
    };
    std::deque<Object> objects;
    std::vector<KxWObject*> objectPointers;
    KxWMaterial fallback;  // the material of a world that has none
};

KxWorld::KxWorld() : storage_(new Storage) {}

KxWorld::~KxWorld() { delete storage_; }

int KxWorld::AddMaterial(const KxWMaterial& material)
{
    storage_->materials.push_back(material);
    storage_->materialPointers.push_back(&storage_->materials.back());
    materials = storage_->materialPointers.data();
    materialCount = static_cast<int>(storage_->materialPointers.size());
    hasMaterials = 1;
    return materialCount - 1;
}

int KxWorld::AddObject(const int* triangleMaterials, int triangleCount, const KxWMesh* mesh)
{
    Storage::Object& added = storage_->objects.emplace_back();
    added.triangleMaterials.assign(triangleMaterials, triangleMaterials + (triangleCount > 0 ? triangleCount : 0));
    added.object.triangleMaterials = added.triangleMaterials.data();
    added.object.triangleMaterialCount = static_cast<int>(added.triangleMaterials.size());
    if (mesh) {
        added.mesh = *mesh;
        added.object.mesh = &added.mesh;
    }
    storage_->objectPointers.push_back(&added.object);
    objects = storage_->objectPointers.data();
    objectCount = static_cast<int>(storage_->objectPointers.size());
    return objectCount - 1;
}

KxWMaterial* KxWorld::GetMaterial(int triangle, int object)
{
    if (materialCount == 0) return &storage_->fallback;
    int index = missMaterial >= 0 && missMaterial < materialCount ? missMaterial : 0;
    if (object < 0 || object >= objectCount) object = defaultObject;
    if (triangle >= 0 && object >= 0 && object < objectCount) {
        const KxWObject* o = objects[object];
        if (triangle < o->triangleMaterialCount) {
            int assigned = o->triangleMaterials[triangle];
            if (assigned >= 0 && assigned < materialCount) index = assigned;
        }
    }
    return materials[index];
}

KxWMaterial* KxWorld::GetMaterial(int triangle) { return GetMaterial(triangle, -1); }

const KxWMaterial* KxWorld::GetMaterial(int triangle) const
{
    return const_cast<KxWorld*>(this)->GetMaterial(triangle, -1);
}
