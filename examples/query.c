/* Loads a kd-tree file and asks it about rays through the flat C interface: single rays
 * along a fan, a group of four rays with their own origins and an eye group from one point.
 * Usage: query TREE.kdf (such as the box.kdf the instances example writes). */
#include <float.h>
#include <stdio.h>

#include "kxtrace/kvoda.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: query TREE.kdf\n");
        return 2;
    }
    if (!kvodaLoadAS(argv[1], 2)) {
        fprintf(stderr, "query: cannot load %s\n", argv[1]);
        return 1;
    }
    float* vertices;
    int* triangles;
    float* normals;
    int vertexCount, triangleCount, normalCount;
    kvoda_pointers(&vertices, &vertexCount, &triangles, &triangleCount, &normals, &normalCount);
    printf("%s: %d triangles, %d vertices\n", argv[1], triangleCount, vertexCount);

    /* Single rays from in front of the tree's centre, fanned across it. */
    int hits = 0;
    for (int i = 0; i < 9; ++i) {
        const float origin[3] = {0, 0.75f, -5}, direction[3] = {(i - 4) * 0.05f, 0, 1};
        double normal[3];
        float distance;
        const int id = kvodaIntersectAS(origin, direction, normal, &distance);
        if (id >= 0) {
            ++hits;
            printf("ray %d hits triangle %d at %.3f, normal (%.2f, %.2f, %.2f)\n", i, id, distance, normal[0], normal[1],
                   normal[2]);
        }
    }

    /* A group of four rays with their own origins, walked inside a box around the tree. */
    const float boxMin[3] = {-10, -10, -10}, boxMax[3] = {10, 10, 10};
    int ids[16];
    float distances[16];
    for (int i = 0; i < 4; ++i) {
        const float origin[3] = {-0.6f + 0.4f * i, 0.3f, -3}, direction[3] = {0, 0, 1};
        kvodaStoreRayAS4(origin, direction, i);
    }
    kvodaTraverseGroupAS4(boxMin, boxMax, ids, distances);
    for (int i = 0; i < 4; ++i) printf("group ray %d: id %d, t %.3f\n", i, ids[i], distances[i] == FLT_MAX ? -1 : distances[i]);

    /* Four eye rays from one point, looking down onto the box. */
    for (int i = 0; i < 4; ++i) {
        const float origin[3] = {0, 5, 0}, direction[3] = {0.1f * (i - 1.5f), -1, 0.05f};
        kvodaStoreRayASEye4(origin, direction, i);
    }
    kvodaTraverseGroupASEye4(boxMin, boxMax, ids, distances);
    for (int i = 0; i < 4; ++i) printf("eye ray %d: id %d\n", i, ids[i]);

    kvodaUnloadAS();
    return hits > 0 ? 0 : 1;
}
