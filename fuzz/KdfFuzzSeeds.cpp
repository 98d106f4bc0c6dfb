// Writes the seed files of the .kdf fuzzer into the folder given: small trees built from
// generated meshes, plain, with quad occluders and with plane occluders, and one without
// geometry; and the 12-triangle cube, plain and with both kinds of occluder, whose files are
// small enough that most changes the fuzzer makes reach the tree itself.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "../examples/GeneratedScene.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const struct {
        const char* name;
        std::vector<const char*> options;
        int triangles;  ///< of the room; 0 for the cube
    } seeds[] = {{"plain", {}, 200},          {"quads", {"quads"}, 300},        {"meta", {"meta"}, 300},
                 {"nogeometry", {"nogeometry"}, 150}, {"cube", {}, 0}, {"cube-occluders", {"quads", "meta"}, 0}};
    int written = 0;
    for (const auto& s : seeds) {
        KxWorld world;
        for (const char* option : s.options) world.parser.AddParm(nullptr, option, "");
        KxSceneKDTree tree;
        generated_scene::Mesh mesh;
        if (s.triangles) mesh = generated_scene::MakeRoom(s.triangles);
        else mesh.Box({-1, -1, -1}, {1, 1, 1}, 1, 0);
        mesh.Fill(tree, world);
        const std::string path = std::string(argv[1]) + "/" + s.name + ".kdf";
        if (tree.Build(s.name, world) && tree.Save(path.c_str(), s.name, true)) ++written;
    }
    std::printf("%d seed files written\n", written);
    return written == static_cast<int>(std::size(seeds)) ? 0 : 1;
}
