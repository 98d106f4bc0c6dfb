/*
 * Writes small OBJ, MTL and PNG files into a scratch folder, loads them, and checks the mesh,
 * materials, textures and warnings that come back, or the HostError that a bad file raises. Corner
 * k of triangle t is entry 3 * t + k in corners, normalCorners and texCorners, while materials
 * holds one entry per triangle. Expected indices count from 0, so they are one less than the
 * positive indices in the OBJ text. The last test hands a polygon straight to TriangulatePolygon,
 * without a file.
 */
#include "kxrender/ObjLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <filesystem>

#include "kxrender/HostError.h"
#include "kxrender/Polygon.h"
#include "kxrender/TestFiles.h"

namespace kxrender {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScratchFolder;

/// Twice the vector area of a polygon, in double precision (the shoelace formula in 3D).
KxVec3d PolygonArea2(const std::vector<Point>& p)
{
    KxVec3d sum{0, 0, 0};
    // The modulo closes the loop from the last corner to the first, which makes the sum
    // independent of where the origin lies. The 2 x 1 quad below gives (0, 0, 4), twice its area,
    // pointing along its normal.
    for (size_t i = 0; i < p.size(); ++i) sum = sum + Cross(p[i].As<double>(), p[(i + 1) % p.size()].As<double>());
    return sum;
}

// Keeps the corner order of the mesh, so the sign of the area computed from the result tells which
// way the triangle faces. The index t must be below TriangleCount().
std::vector<Point> Triangle(const HostMesh& mesh, int t)
{
    return {mesh.vertices[mesh.corners[3 * t]], mesh.vertices[mesh.corners[3 * t + 1]], mesh.vertices[mesh.corners[3 * t + 2]]};
}

// Drops the warnings; tests that check them call LoadObjScene themselves.
HostScene Load(const std::string& path)
{
    std::string warnings;
    return LoadObjScene(path, warnings);
}

// A polygon's triangles cover it exactly: their vector areas, all facing as the polygon
// does, add up to the polygon's. A fan would overlap the concave "L" and break this.
TEST(ObjLoader, PolygonsBecomeTrianglesThatCoverThemExactly)
{
    ScratchFolder folder;
    HostScene scene = Load(folder.Write("polygons.obj",
                                        "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\n"                 // 1-4 a quad
                                        "v 0 0 1\nv 3 0 1\nv 3 1 1\nv 1 1 1\nv 1 3 1\nv 0 3 1\n"  // 5-10 an L
                                        "f 1 2 3 4\nf 5 6 7 8 9 10\n"));
    // A polygon of n corners gives n - 2 triangles. The loop below indexes by these counts, so a
    // wrong total has to end the test here.
    ASSERT_EQ(scene.mesh.TriangleCount(), 2 + 4);
    struct Face {
        std::vector<Point> polygon;
        int firstTriangle, triangles;
    };
    const std::vector<Point>& v = scene.mesh.vertices;
    // The quad owns triangles 0 and 1, the L triangles 2 to 5. This relies on vertices and faces
    // both keeping the order of the file.
    for (const Face& face : {Face{{v[0], v[1], v[2], v[3]}, 0, 2}, Face{{v[4], v[5], v[6], v[7], v[8], v[9]}, 2, 4}}) {
        KxVec3d whole = PolygonArea2(face.polygon), sum{0, 0, 0};
        for (int t = face.firstTriangle; t < face.firstTriangle + face.triangles; ++t) {
            KxVec3d part = PolygonArea2(Triangle(scene.mesh, t));
            // The sum alone would not do: areas are signed, so a triangle turned over could cancel
            // an overlap elsewhere. The L has area 5, so its whole is (0, 0, 10) and each part
            // must have a positive z.
            EXPECT_GT(Dot(part, whole), 0) << "triangle " << t << " is turned over or has no area";
            sum = sum + part;
        }
        EXPECT_NEAR(Length(sum - whole), 0, 1e-9);
    }
}

TEST(ObjLoader, TrianglesKeepTheFileOrderAndNegativeIndicesCountBack)
{
    ScratchFolder folder;
    HostScene scene = Load(folder.Write("order.obj",
                                        "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n"
                                        "o second\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 4 5 6\nf -6 -5 -1\n"));
    // A negative index counts back from the vertices read before that face. In the first face -3
    // is 3 - 3 = 0; in the last, with six vertices read, -6 is 0, -5 is 1 and -1 is 5.
    EXPECT_THAT(scene.mesh.corners, ElementsAre(0, 1, 2, 3, 4, 5, 0, 1, 5));
    EXPECT_EQ(scene.mesh.vertices[3], (Point{5, 5, 5}));
    EXPECT_TRUE(scene.mesh.normals.empty()) << "a file without normals is shaded with face normals";
    EXPECT_TRUE(scene.mesh.texCoords.empty());
}

// Normals are kept where the file has them; a face without them is flat, with its own
// face normal (here +z for the counter-clockwise triangle in the z = 0 plane).
TEST(ObjLoader, VertexNormalsOnlyWhereTheFileHasThem)
{
    ScratchFolder folder;
    HostScene scene = Load(folder.Write("normals.obj",
                                        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                        "vn 0 0.6 0.8\nvn 0.6 0 0.8\n"
                                        "f 1//1 2//2 3//1\nf 2 4 3\n"));
    const HostMesh& mesh = scene.mesh;
    ASSERT_EQ(mesh.TriangleCount(), 2);
    // As soon as one face has normals, the array covers the corners of both triangles, 2 * 3
    // entries, so it can be indexed like corners.
    ASSERT_EQ(mesh.normalCorners.size(), 6u);
    EXPECT_EQ(mesh.normals[mesh.normalCorners[0]], (Point{0, 0.6f, 0.8f}));
    EXPECT_EQ(mesh.normals[mesh.normalCorners[1]], (Point{0.6f, 0, 0.8f}));
    // Corners 3 to 5 belong to the second face, "f 2 4 3", which names no normals.
    for (int corner = 3; corner < 6; ++corner) EXPECT_EQ(mesh.normals[mesh.normalCorners[corner]], (Point{0, 0, 1}));
}

TEST(ObjLoader, MaterialsAndTexturesComeFromTheMtlFile)
{
    ScratchFolder folder;
    const unsigned char texels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // The last argument is the length of a row in bytes: 2 texels of 3 bytes.
    ASSERT_TRUE(stbi_write_png((folder / "check.png").c_str(), 2, 2, 3, texels, 6));
    folder.Write("scene.mtl",
                 "newmtl red\nKd 0.9 0.1 0.1\n"
                 "newmtl mirror\nKd 0.5 0.5 0.5\nKs 0.8 0.8 0.8\nillum 3\nNs 2000\n"
                 "newmtl glass\nKd 1 1 1\nd 0.25\n"
                 "newmtl checked\nKd 1 1 1\nmap_Kd check.png\n"
                 "newmtl lost\nKd 1 1 1\nmap_Kd missing.png\n");
    std::string warnings;
    // Each f line is a single triangle, so triangle t shows the material in force at the t-th f
    // line. The first comes before any usemtl and must get the default material.
    HostScene scene = LoadObjScene(folder.Write("scene.obj",
                                                "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                                "f 1 2 3\nusemtl red\nf 1 2 3\nusemtl mirror\nf 1 2 3\nusemtl glass\nf 1 2 3\n"
                                                "usemtl checked\nf 1/1 2/2 3/3\nusemtl lost\nf 1/3 2/2 3/1\n"),
                                   warnings);
    const HostMesh& mesh = scene.mesh;
    ASSERT_EQ(mesh.TriangleCount(), 6);
    auto material = [&](int t) { return scene.materials[mesh.materials[t]]; };
    EXPECT_EQ(material(0).name, "default");
    EXPECT_EQ(material(1).name, "red");
    EXPECT_FLOAT_EQ(material(1).colour.r, 0.9f);
    EXPECT_FLOAT_EQ(material(1).colour.g, 0.1f);
    EXPECT_EQ(material(1).reflectivity, 0);
    EXPECT_FLOAT_EQ(material(2).reflectivity, 0.8f);
    EXPECT_EQ(material(2).roughness, 0) << "a shininess of 2000 is a sharp mirror";
    // The d of an MTL file is opacity, so d 0.25 becomes a transparency of 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(material(3).transparency, 0.75f);
    EXPECT_TRUE(material(3).shadowTransparent);

    // A texture of -1 means none, so the index is checked before it is used.
    ASSERT_GE(material(4).texture, 0);
    const HostImage& image = scene.textures[material(4).texture];
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb, std::vector<std::uint8_t>(texels, texels + 12));
    // A texture that cannot be read does not stop the load: the material stays without one and the
    // warning names the file.
    EXPECT_EQ(material(5).texture, -1);
    EXPECT_THAT(warnings, HasSubstr("missing.png"));

    // Texture coordinates per corner; the faces that give none use (0, 0).
    ASSERT_EQ(mesh.texCorners.size(), 18u);
    // texCoords is flat, two floats for each index. Corner 13 is corner 1 of triangle 4, written
    // 2/2, hence (1, 0); corner 15 starts triangle 5, written 1/3, hence (0, 1).
    auto st = [&](int corner) {
        int i = mesh.texCorners[corner];
        return std::pair(mesh.texCoords[2 * i], mesh.texCoords[2 * i + 1]);
    };
    EXPECT_EQ(st(0), std::pair(0.0f, 0.0f));
    EXPECT_EQ(st(13), std::pair(1.0f, 0.0f));
    EXPECT_EQ(st(15), std::pair(0.0f, 1.0f));
    EXPECT_EQ(st(17), std::pair(0.0f, 0.0f));
}

TEST(ObjLoader, BackslashesSeparateFoldersOnlyWhereNoFileHasTheNameAsWritten)
{
    // MTL files written on Windows say ".\\tex.png" and "maps\\wood.png"; here a backslash is
    // an ordinary character of a file name, so a file that has the name as written comes first.
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "maps");
    std::filesystem::create_directories(folder / "odd");
    // The red value marks each file, so the loaded texel tells which of several candidate paths
    // was opened.
    const auto png = [&](const std::string& name, unsigned char red) {
        const unsigned char texel[3] = {red, 0, 0};
        return stbi_write_png((folder / name).c_str(), 1, 1, 3, texel, 3) != 0;
    };
    ASSERT_TRUE(png("tex.png", 10) && png("maps/wood.png", 20) && png("odd\\name.png", 30) && png("odd/name.png", 40));
    folder.Write("scene.mtl",
                 "newmtl a\nmap_Kd .\\tex.png\nnewmtl b\nmap_Kd maps\\wood.png\n"
                 "newmtl c\nmap_Kd odd\\name.png\nnewmtl d\nmap_Kd .\\absent.png\n");
    std::string warnings;
    HostScene scene = LoadObjScene(folder.Write("scene.obj",
                                                "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                                                "usemtl a\nf 1/1 2/1 3/1\nusemtl b\nf 1/1 2/1 3/1\n"
                                                "usemtl c\nf 1/1 2/1 3/1\nusemtl d\nf 1/1 2/1 3/1\n"),
                                   warnings);
    // Gives -1 for a material without a texture, which no red byte can equal.
    const auto red = [&](int t) {
        const int texture = scene.materials[scene.mesh.materials[t]].texture;
        return texture < 0 ? -1 : scene.textures[texture].rgb[0];
    };
    EXPECT_EQ(red(0), 10);
    EXPECT_EQ(red(1), 20);
    EXPECT_EQ(red(2), 30);  // the file named with the backslash
    EXPECT_EQ(red(3), -1);
    EXPECT_THAT(warnings, HasSubstr("texture .\\absent.png cannot be read"));
    // Finding a file only after turning the backslashes is a success and must not warn.
    EXPECT_THAT(warnings, ::testing::Not(HasSubstr("tex.png")));
}

struct BadScene {
    const char* text;  ///< null: the file does not exist
    // Text that the error message must contain, besides the path.
    const char* named;
};

class RefusedScenes : public ::testing::TestWithParam<BadScene> {};

TEST_P(RefusedScenes, AreReportedByName)
{
    ScratchFolder folder;
    std::string path = GetParam().text ? folder.Write("bad.obj", GetParam().text) : folder / "absent.obj";
    try {
        Load(path);
        // Reached only when nothing was thrown. An exception of another type passes the handler,
        // and GoogleTest reports it as a failure.
        ADD_FAILURE() << "loaded";
    } catch (const HostError& e) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().named));
        EXPECT_THAT(e.what(), HasSubstr(path));
    }
}

// The literal after \x7f is split because E is a hexadecimal digit and would be read as part of
// the escape. With three vertices, -4 points before the first one. 1e39 is a valid double but lies
// beyond the largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(ObjLoader, RefusedScenes,
                         ::testing::Values(BadScene{nullptr, "does not exist"}, BadScene{"", "no triangle"},
                                           BadScene{"\x7f" "ELF\x02\x01\x01\0\0\0garbage\n", "no triangle"},
                                           BadScene{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "vertex index 9 of 3"},
                                           BadScene{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 4\n", "index 4 of 3"},
                                           BadScene{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 2 3\n", "vertex index"},
                                           BadScene{"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//2\n", "normal index"},
                                           BadScene{"v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", "not a finite"}));

TEST(Polygon, ConvexPolygonsGiveTheFan)
{
    std::vector<Point> hexagon;
    for (int k = 0; k < 6; ++k) hexagon.push_back({std::cos(k * 1.0471976f), std::sin(k * 1.0471976f), 0});
    auto triangles = TriangulatePolygon(hexagon);
    ASSERT_EQ(triangles.size(), 4u);
    // The indices are positions in the polygon passed in, not in a mesh: k = 0 gives (0, 1, 2) and
    // k = 3 gives (0, 4, 5).
    for (int k = 0; k < 4; ++k) EXPECT_EQ(triangles[k], (std::array<int, 3>{0, k + 1, k + 2}));
}

}  // namespace
}  // namespace kxrender
