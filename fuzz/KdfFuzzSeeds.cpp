// Writes the seed files of the .kdf fuzzer into the folder given: small trees built from
// generated meshes, plain, with quad occluders and with plane occluders, and one without
// geometry.
#include <cstdio>
#include <string>

#include "../examples/GeneratedScene.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const struct {
        const char* name;
        const char* option;
        int triangles;
    } seeds[] = {{"plain", nullptr, 200}, {"quads", "quads", 300}, {"meta", "meta", 300},
                 {"nogeometry", "nogeometry", 150}, {"tiny", nullptr, 20}};
    int written = 0;
    for (const auto& s : seeds) {
        KxWorld world;
        if (s.option) world.parser.AddParm(nullptr, s.option, "");
        KxSceneKDTree tree;
        generated_scene::MakeRoom(s.triangles).Fill(tree, world);
        const std::string path = std::string(argv[1]) + "/" + s.name + ".kdf";
        if (tree.Build(s.name, world) && tree.Save(path.c_str(), s.name, true)) ++written;
    }
    std::printf("%d seed files written\n", written);
    return written == 5 ? 0 : 1;
}
