#ifndef KXTRACE_KVODA_H
#define KXTRACE_KVODA_H
/* The flat query interface: load one kd-tree from a .kdf file and ask it for the nearest
 * hits of single rays, groups of 4 and packets of 16. The interface holds one tree and one
 * packet of its own, so it serves one calling thread at a time; only kvodaIntersectAS may
 * run on several threads at once, while nothing loads or unloads. No query allocates.
 * Distances are in units of the direction given; a miss is id -1 (and FLT_MAX as distance
 * in the group forms). Record indices count triangles first, then quad occluders. */
#include <stdbool.h>

#if defined(__GNUC__)
#define KVODA_API __attribute__((visibility("default")))
#else
#define KVODA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Loads the tree of `path`, replacing any loaded one: mode 2 reads the file into memory,
 * any other mode maps it. False when the file cannot be loaded (the old tree is then kept). */
KVODA_API bool kvodaLoadAS(const char* path, int mode);

/** Releases the loaded tree; later queries report misses. */
KVODA_API void kvodaUnloadAS(void);

/** Hands out the loaded tree's vertex array (x, y, z per vertex) and count, its triangle
 * index array (4 ints per triangle) and triangle count, and its face-normal array and count,
 * as the tree holds them: valid until the next load or unload. Without a tree: null and 0.
 * A file saved without geometry gives null vertex and index arrays (vertex count 0) and
 * still the triangle count, which its queries answer in. */
KVODA_API void kvoda_pointers(float** vertices, int* vertexCount, int** triangleIndices, int* triangleCount,
                              float** faceNormals, int* faceNormalCount);

/** The nearest hit of one ray (3 floats each): returns its record index and writes the
 * distance and the negated face normal of the record (3 doubles); on a miss returns -1 and
 * writes neither. */
KVODA_API int kvodaIntersectAS(const float* origin, const float* direction, double* normal, float* distance);

/** Stores ray i (0..3) of a group with its own origin; other indices are ignored. */
KVODA_API void kvodaStoreRayAS4(const float* origin, const float* direction, int i);
/** Nearest hits beyond 1e-5 of the 4 stored rays, walked from where each enters the box
 * (boxMin, boxMax: 3 floats); the box orders the walk and does not filter hits. The bound
 * holds for a scene from 1/2 to 2^30 units across; a smaller or larger one has it scaled by
 * the power of two that brings the scene into that band, so that it keeps its share. */
KVODA_API void kvodaTraverseGroupAS4(const float* boxMin, const float* boxMax, int* ids, float* distances);

/** Stores ray i (0..3) of an eye group: ray 0's origin serves all four, the origins of rays
 * 1..3 are ignored; other indices are ignored. */
KVODA_API void kvodaStoreRayASEye4(const float* origin, const float* direction, int i);
/** Nearest hits of the 4 stored eye rays within the box. */
KVODA_API void kvodaTraverseGroupASEye4(const float* boxMin, const float* boxMax, int* ids, float* distances);

/** Stores ray i (0..15) of a packet with its own origin; other indices are ignored. */
KVODA_API void kvodaStoreRayAS16(const float* origin, const float* direction, int i);
/** Nearest hits beyond 1e-5 of the 16 stored rays, as kvodaTraverseGroupAS4. */
KVODA_API void kvodaTraverseGroupAS16(const float* boxMin, const float* boxMax, int* ids, float* distances);

/** Prints a plot script that draws the segment from the origin over `length` directions. */
KVODA_API void kvoda_print_ray(const float* origin, const float* direction, float length);
/** Prints a half-transparent patch of a triangle (9 floats) in colour r, g, b, with its id
 * and its flat-axis code (2, 1 or 0 for a zero z, y or x extent, else -1). */
KVODA_API void kvoda_print_tri(int id, const float* vertices, float r, float g, float b);

#ifdef __cplusplus
}
#endif

#endif
