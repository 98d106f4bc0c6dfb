#pragma once
#include <memory>
#include <string>

#include "kxworld/Export.h"
#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWLight.h"
#include "kxworld/KxWMaterial.h"
#include "kxworld/KxWObject.h"
#include "kxworld/KxWParser.h"

/// The scene world that the engine reads: parameters, materials and textures, objects with
/// their per-triangle materials and texture mapping, five light lists and the settings of the
/// tracers and frame converters.
///
/// A host fills it in a few lines:
///
///     KxWorld world;
///     int red = world.AddMaterial({.red = 0.8f, .green = 0.1f, .blue = 0.1f});
///     KxWMaterial tiles{.texture = world.AddTexture(pixels, 256, 256, KxWPixelFormat::Rgb)};
///     int floor = world.AddMaterial(tiles);
///     world.AddObject(triangleMaterials, triangleCount, texCoords, texCoordCount, corners);
///     world.AddPointLight(KxWLight::Point({0, 9, 0}, {1, 1, 1}));
///     world.parser.AddSetting("exposure=2");
///     world.ApplySettings();
///
/// The lists are published as plain pointer-and-count fields, which is what the engine
/// reads; every Add call republishes its list, so lists must not change while a frame
/// renders. Records that the world made (materials, textures, objects, area-light samples)
/// keep their addresses for the life of the world. Reading, GetMaterial and the images'
/// GetColor are safe from any number of threads at once.
class KXW_API KxWorld {
public:
    /// A per-triangle material index that means "no material": GetMaterial gives null.
    static constexpr int kNoMaterial = -1;

    KxWorld();
    KxWorld(const KxWorld&) = delete;
    KxWorld& operator=(const KxWorld&) = delete;
    ~KxWorld();

    /// The world's parameter set, read by the tree builder.
    KxWParser parser;

    // ---- Materials ----
    int hasMaterials = 0;               ///< zero: the tree builder looks no material up; set by AddMaterial
    KxWMaterial** materials = nullptr;  ///< materialCount pointers; the viewer may rewrite their colours
    int materialCount = 0;
    int missMaterial = -1;              ///< index of the material of rays that hit nothing; -1: `background`
    KxWMaterial background{.red = 0, .green = 0, .blue = 0};  ///< rays that hit nothing, by default black
    KxWMaterial unassigned;  ///< triangles without a valid material index (0.98 grey)

    // ---- Objects ----
    KxWObject** objects = nullptr;  ///< objectCount pointers, by hit object index
    int objectCount = 0;
    int defaultObject = 0;  ///< the object of hits whose object index is negative

    // ---- Lights ----
    KxWLight* pointLights = nullptr;
    int pointLightCount = 0;
    KxWLight* cameraLights = nullptr;  ///< lights at the camera position
    int cameraLightCount = 0;
    KxWLight* spotLights = nullptr;
    int spotLightCount = 0;
    KxWLineLight* lineLights = nullptr;
    int lineLightCount = 0;
    KxWAreaLight* areaLights = nullptr;
    int areaLightCount = 0;

    // ---- Settings (ApplySettings reads each from the parameter of the same name) ----
    float exposure = 1;          ///< exposure factor of the mean-based display conversions
    float averageCount = 1;      ///< frames accumulated in a buffer; conversions divide by it
    float noiseAmplitude = 0;    ///< factor of the noise added to a frame; 0 adds none
    float brightnessKey = 0.5f;  ///< fraction of full scale at which a frame's mean is shown; tone-curve key
    /// Luminance shown as white by the tone curve (0: the frame's maximum), and the scale of
    /// the area-light estimates: area lights are shaded only when it is above 0.
    float areaLightScale = 0;
    float indirectWeight = 1;   ///< weight of indirect light in the global-illumination picture
    int filterRadius = 1;       ///< smoothing radius of the visibility and indirect-light filters; 0: none
    int giOutputMode = 0;       ///< 0: direct plus indirect light, 2: indirect alone, other: direct alone
    int areaLightSamples = 4;   ///< strata per side of an area-light pass (N x N samples)
    int areaSampleStep = 8;     ///< stride through an area light's sample points in the full visibility pass
    int lviReduction = 4;       ///< size ratio of the full and the reduced visibility frames
    int gatherSamples = 8;      ///< final-gather strata per side
    int gatherSamplesCoherent = 4;  ///< the same for blocks whose normals agree

    // ---- Filling the world ----

    /// Adds a copy of `material` and returns its index; sets hasMaterials.
    int AddMaterial(const KxWMaterial& material);
    /// Makes a texture with a mip-mapped image of the pixels (see KxWMipMapImage::Create; the
    /// caller keeps the pixels). Null when the image is refused.
    KxWTexture* AddTexture(const unsigned char* pixels, int width, int height, KxWPixelFormat format,
                           int rowBytes = 0);
    /// Adds an object whose triangle record i has material index triangleMaterials[i] (the
    /// world copies the list; null with count 0 for none). `mesh`, if given, is copied as a
    /// view: its arrays are borrowed and must outlive the world's use. Returns the object's
    /// index; -1 for a negative count or a null list with a positive count.
    int AddObject(const int* triangleMaterials, int triangleCount, const KxWMesh* mesh = nullptr);
    /// Adds an object with its own copy of a texture mapping: `texCoords` holds
    /// texCoordCount (s, t) pairs, `cornerTexCoords` three indices into them per triangle.
    /// Returns the object's index; -1, and nothing added, for a negative count, a missing
    /// array, or a corner index outside 0 .. texCoordCount - 1.
    int AddObject(const int* triangleMaterials, int triangleCount, const float* texCoords, int texCoordCount,
                  const int* cornerTexCoords);

    /// Add a light to its list and return its index there.
    int AddPointLight(const KxWLight& light);
    int AddCameraLight(const KxWLight& light);
    int AddSpotLight(const KxWLight& light);
    int AddLineLight(const KxWLineLight& light);
    /// Adds a triangular area light with `sampleCount` sample points spread over it, its
    /// normal (corners counter-clockwise seen from the lit side) and its centre. Returns its
    /// index; -1 for non-finite corners or intensity, a triangle of no area, or a negative
    /// sample count.
    int AddAreaLight(KxWVec3f corner0, KxWVec3f corner1, KxWVec3f corner2, float intensity, int sampleCount,
                     float refinementThreshold = 0.05f);
    /// Empties all five light lists.
    void ClearLights();

    /// Reads every setting present in `parser` under its own name (no prefix). A setting
    /// whose text does not parse or is out of range (scales and counts that must be positive)
    /// keeps its value; the result is then false and `error`, if given, names the first.
    bool ApplySettings(std::string* error = nullptr);

    // ---- Reading ----

    /// The material of a triangle or quad record index of the default object; -1 gives the
    /// material of rays that hit nothing (never null). Null only where the object's list holds
    /// kNoMaterial; an index beyond the list or the materials gives `unassigned`.
    KxWMaterial* GetMaterial(int triangle);
    const KxWMaterial* GetMaterial(int triangle) const;
    /// The same in object instance `object`; a negative or unknown object is the default one.
    KxWMaterial* GetMaterial(int triangle, int object);
    const KxWMaterial* GetMaterial(int triangle, int object) const;

    /// Saves a display frame (width x height 32-bit pixels 0x00RRGGBB, rows `stride` bytes
    /// apart, or width x 4 when stride is smaller) as a BMP file of 24 or 32 bits per pixel.
    /// `topDown`: row 0 of the frame is the top of the picture, as in a display frame; false:
    /// the bottom. The file is written beside its target and renamed into place, so a failure
    /// leaves no partial file and an existing file unchanged. False for a bad frame or depth,
    /// or any failed write, close or rename.
    static bool SaveImageAsBMP(const FrameBuffer& frame, const char* file, bool topDown, int bitsPerPixel = 24);

private:
    const KxWMaterial* MaterialOf(int triangle, int object) const;
    struct Storage;
    std::unique_ptr<Storage> storage_;
};
