/* A program written in C against the flat query interface. It loads the .kdf file named on
 * its command line (a closed room whose walls are the planes x, y, z = 0 and 10), checks
 * answers that follow from the walls alone, unloads the tree and checks that every query
 * then misses. Exits 0 when every check holds. */
#include <float.h>
#include <math.h>
#include <stdio.h>

#include "kxtrace/kvoda.h"

static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        printf("failed: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    check(!kvodaLoadAS("no-such-file.kdf", 2), "a missing file does not load");
    check(kvodaLoadAS(argv[1], 0), "the tree loads");

    /* From the centre along +x the wall x = 10 lies 5 units away; its normal faces the ray,
     * so the negated normal points along +x or -x. */
    const float centre[3] = {5, 5, 5}, east[3] = {1, 0, 0};
    double normal[3] = {0, 0, 0};
    float distance = 0;
    const int id = kvodaIntersectAS(centre, east, normal, &distance);
    check(id >= 0, "the single ray hits");
    check(fabsf(distance - 5) < 1e-3f, "at the east wall");
    check(fabs(fabs(normal[0]) - 1) < 1e-5, "with the wall's normal");

    /* A group of four eye rays along the four horizontal axes: each wall at 5 units. */
    const float dirs[4][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const float boxMin[3] = {0, 0, 0}, boxMax[3] = {10, 10, 10};
    int ids[16];
    float distances[16];
    int i;
    for (i = 0; i < 4; ++i) kvodaStoreRayASEye4(centre, dirs[i], i);
    kvodaTraverseGroupASEye4(boxMin, boxMax, ids, distances);
    for (i = 0; i < 4; ++i) check(ids[i] >= 0 && fabsf(distances[i] - 5) < 1e-3f, "eye group");

    /* Own origins, the same directions, doubled: each wall at 2.5 direction lengths. */
    for (i = 0; i < 4; ++i) {
        const float d[3] = {2 * dirs[i][0], 2 * dirs[i][1], 2 * dirs[i][2]};
        kvodaStoreRayAS4(centre, d, i);
    }
    kvodaTraverseGroupAS4(boxMin, boxMax, ids, distances);
    for (i = 0; i < 4; ++i) check(ids[i] >= 0 && fabsf(distances[i] - 2.5f) < 1e-3f, "general group");

    /* Sixteen rays straight up from a grid of points at heights 1..4: the ceiling. */
    for (i = 0; i < 16; ++i) {
        const float o[3] = {1.0f + (float)(i % 4) * 2, 1.0f + (float)(i / 4) * 2, 1.0f + (float)(i % 4)};
        const float up[3] = {0, 0, 1};
        kvodaStoreRayAS16(o, up, i);
    }
    kvodaTraverseGroupAS16(boxMin, boxMax, ids, distances);
    for (i = 0; i < 16; ++i) check(ids[i] >= 0 && fabsf(distances[i] - (9.0f - (float)(i % 4))) < 1e-3f, "packet");

    {
        float* vertices;
        int* indices;
        float* normals;
        int vertexCount, triangleCount, normalCount;
        kvoda_pointers(&vertices, &vertexCount, &indices, &triangleCount, &normals, &normalCount);
        check(vertices != NULL && triangleCount > 0 && vertexCount > 0, "the arrays are handed out");
        kvodaUnloadAS();
        kvoda_pointers(&vertices, &vertexCount, &indices, &triangleCount, &normals, &normalCount);
        check(vertices == NULL && indices == NULL && normals == NULL, "no array after the unload");
        check(vertexCount == 0 && triangleCount == 0 && normalCount == 0, "no count after the unload");
    }
    check(kvodaIntersectAS(centre, east, normal, &distance) == -1, "the single ray misses after the unload");
    kvodaTraverseGroupAS16(boxMin, boxMax, ids, distances);
    for (i = 0; i < 16; ++i) check(ids[i] == -1 && distances[i] == FLT_MAX, "the packet misses after the unload");

    printf("%s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
