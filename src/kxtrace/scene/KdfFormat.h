#pragma once
// The `.kdf` tree file: a 320-byte image of the tree object with every array replaced by a
// file offset, the arrays themselves, each on a 16-byte boundary, and a 172-byte trailer that
// records the options and parameters of the build. All numbers are little-endian 32-bit.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kxtrace/Kernel/KDTreeBuildParams.h"

static_assert(std::endian::native == std::endian::little, "the file format is little-endian");

/// Which sections a file holds, by bit.
enum KdfSectionMask : uint32_t {
    kKdfVertices = 2,
    kKdfTriIndices = 4,
    kKdfVertexFlags = 8,
    kKdfFaceNormals = 16,
    kKdfTexCoords = 32,
    kKdfVertexColors = 64,
    kKdfTree = 128,  ///< node block and records
    /// What Save stores: vertices, indices, face normals and the tree (and the unused bit 1).
    kKdfSaveMask = 1 | kKdfVertices | kKdfTriIndices | kKdfFaceNormals | kKdfTree,
};

/// The first 320 bytes of a file. Offsets are from the start of the file, 0 for an absent
/// section; reserved words are written as zero and never read.
struct KdfObjectImage {
    uint32_t reserved0;
    float box[6];  ///< min x, y, z, max x, y, z
    int32_t triangleCount;
    uint32_t vertices;
    int32_t vertexCount;
    uint32_t triIndices;  ///< the section's first guard int
    int32_t triIndexCount;
    uint32_t vertexFlags;
    int32_t vertexFlagCount;
    uint32_t faceNormals;  ///< the section's guard normal
    int32_t faceNormalCount;
    uint32_t texCoords;
    int32_t texCoordCount;
    uint32_t reserved72[4];  ///< vertex normals and their indices are never stored
    uint32_t vertexColors;
    int32_t vertexColorCount;
    uint32_t nodeBlock;
    uint32_t records;
    uint32_t reserved104[41];
    uint32_t reserved268;  ///< the builder
    int32_t itemBytes;
    int32_t nodeBytes;
    int32_t quadsUsed;
    uint32_t reserved284[4];  ///< the quad array and the world
    uint32_t sectionMask;     ///< KdfSectionMask bits as written
    uint32_t reserved304[2];  ///< the scene file name and the base address
    uint32_t trailerOffset;
    uint32_t reserved316;
};
static_assert(sizeof(KdfObjectImage) == 320);
static_assert(offsetof(KdfObjectImage, triangleCount) == 28 && offsetof(KdfObjectImage, vertexColors) == 88);
static_assert(offsetof(KdfObjectImage, nodeBlock) == 96 && offsetof(KdfObjectImage, itemBytes) == 272);
static_assert(offsetof(KdfObjectImage, sectionMask) == 300 && offsetof(KdfObjectImage, trailerOffset) == 312);

/// Option bits of a trailer.
enum KdfOptions : uint32_t {
    kKdfQuads = 1,
    kKdfMeta = 2,
    kKdfNoTexture = 4,  ///< quads carry no texture mapping; always set
};

/// The last 172 bytes of a file.
struct KdfTrailer {
    char magic[4];          ///< "KBAC", no terminator
    uint32_t imageBytes;    ///< 320
    uint32_t options;       ///< KdfOptions
    uint32_t programTime;   ///< modification time of the program that wrote the file
    float accuracyScale;    ///< 0.25
    float tolerance;        ///< 0.0002
    float expand;           ///< the "expand" parameter, 0 when unset
    float scale;            ///< the "scale" parameter, 1 when unset
    KDTreeBuildParams params;
    uint8_t reserved144[24];
    uint8_t version;        ///< 0
    uint8_t reserved169[3];
};
static_assert(sizeof(KdfTrailer) == 172 && offsetof(KdfTrailer, params) == 32 && offsetof(KdfTrailer, version) == 168);

inline constexpr uint32_t kKdfImageBytes = sizeof(KdfObjectImage);
inline constexpr uint8_t kKdfVersion = 0;
inline constexpr int kKdfTriIndexGuard = 4;    ///< ints before the first triangle
inline constexpr int kKdfFaceNormalGuard = 1;  ///< normals before the first one
inline constexpr int kKdfRecordBytes = 48;
/// The 16 bytes after the records: "pad " and twelve zeros.
inline constexpr char kKdfRecordPadding[16] = {'p', 'a', 'd', ' '};
/// What fills the rest of a computed normal section up to 16 bytes.
inline constexpr char kKdfNormalPadding[12] = {'n', 'o', 'r', 'm', ' ', 'p', 'a', 'd', 'd', 'i', 'n', 'g'};

/// The smallest multiple of 16 that is not less than x.
constexpr int64_t Align16(int64_t x) { return (x + 15) & ~int64_t{15}; }

/// Where a sink of file bytes goes: a file being written or a buffer in memory.
class KdfStream {
public:
    /// Appends `bytes` bytes; false when fewer were stored.
    virtual bool Write(const void* data, std::size_t bytes) = 0;

protected:
    ~KdfStream() = default;
};

/// The sections of an image, checked against the file: every offset and count fits, every
/// node, leaf, item and record index is in range and the tree is within the depth limit.
struct KdfCheckedImage {
    KdfObjectImage image;       ///< the stored object image
    std::size_t trailerLength;  ///< bytes after the trailer offset
};

/// Checks an image of `size` bytes. On success fills `out`; else returns false with the
/// reason in `problem`.
bool CheckKdfImage(const unsigned char* file, std::size_t size, KdfCheckedImage& out, std::string& problem);

/// The option bits that this program would store with the parameters of `parser`.
class KxWParser;
uint32_t KdfRunningOptions(const KxWParser& parser);

/// True when the last extension of `path` is ".kdf"; a path without '.' has none.
bool HasKdfExtension(const char* path);

/// The process-wide state of tree files: the number of the last mapping.
struct KdfProcessState {
    int mappingNumber = -1;
};
/// The number of the next mapping, counting from 0; numbers are never reused.
int NextMappingNumber();
