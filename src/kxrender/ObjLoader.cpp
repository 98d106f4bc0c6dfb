#include "kxrender/ObjLoader.h"

#include <stb_image.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "kxrender/HostError.h"
#include "kxrender/ObjLoaderLines.h"
#include "kxrender/Polygon.h"

namespace kxrender {
namespace {

/// Shininess at which an MTL material counts as a sharp mirror; below it the gloss blurs.
constexpr float kMirrorShininess = 1000;

float MaxOf(const tinyobj::real_t (&c)[3]) { return std::max({c[0], c[1], c[2]}); }

/// Our material from an MTL one: Kd is the colour, Ke the glow; the specular colour
/// reflects only under the illumination models that ask for reflection (3 to 7); the
/// dissolve (or Tr) is the share that passes through; Ns sets the blur of the gloss.
HostMaterial MaterialFromMtl(const tinyobj::material_t& m)
{
    HostMaterial out;
    out.name = m.name;
    out.colour = {m.diffuse[0], m.diffuse[1], m.diffuse[2]};
    out.emission = MaxOf(m.emission);
    if (m.illum >= 3 && m.illum <= 7) out.reflectivity = std::clamp(MaxOf(m.specular), 0.0f, 1.0f);
    out.transparency = std::clamp(1 - m.dissolve, 0.0f, 1.0f);
    if (out.reflectivity > 0 && m.shininess < kMirrorShininess)
        out.roughness = std::sqrt(2 / (std::max(m.shininess, 0.0f) + 2));
    out.shadowTransparent = out.transparency >= 0.5f;
    return out;
}

/// Reads an image file (PNG, JPEG, BMP, TGA, ...) as 8-bit RGB; false when it cannot.
bool LoadImageFile(const std::string& path, HostImage& image)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!pixels) return false;
    image.width = width;
    image.height = height;
    image.rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
    stbi_image_free(pixels);
    return true;
}

/// The file of a texture that an MTL file names. Files written on Windows separate folders
/// with backslashes (".\\wood.jpg"), which are ordinary characters of a file name here: they
/// are read as separators only where no file has the name as written.
std::filesystem::path TextureFile(const std::filesystem::path& folder, const std::string& name)
{
    std::filesystem::path written = folder / name;
    std::error_code error;
    if (name.find('\\') == std::string::npos || std::filesystem::exists(written, error)) return written;
    std::string separated = name;
    std::replace(separated.begin(), separated.end(), '\\', '/');
    return folder / separated;
}

/// Textures are shared between materials that name the same file.
struct TextureTable {
    std::filesystem::path folder;
    std::map<std::string, int> byName;
    std::vector<HostImage>& images;
    std::string& warnings;

    int Find(const std::string& name)
    {
        if (name.empty()) return -1;
        if (auto known = byName.find(name); known != byName.end()) return known->second;
        HostImage image;
        int index = -1;
        if (LoadImageFile(TextureFile(folder, name).string(), image)) {
            index = static_cast<int>(images.size());
            images.push_back(std::move(image));
        } else {
            warnings += "texture " + name + " cannot be read; its material is untextured\n";
        }
        byName[name] = index;
        return index;
    }
};

/// The normal of the triangle (a, b, c), or (0, 0, 1) for one without area.
Point FaceNormal(const Point& a, const Point& b, const Point& c)
{
    KxVec3d n = Cross((b - a).As<double>(), (c - a).As<double>());
    double length = Length(n);
    if (!(length > 0)) return {0, 0, 1};
    return (n * (1 / length)).As<float>();
}

/// Appends the triangles of one polygon face of the file.
struct FaceWriter {
    const tinyobj::attrib_t& attrib;
    HostMesh& mesh;
    bool fileHasNormals;
    bool fileHasTexCoords;
    int missingTexCoord = -1;  ///< the (0, 0) entry for corners without one, made when needed

    Point Vertex(int index) const
    {
        // Out-of-range indices are refused later by CheckMesh; give them a harmless position here.
        if (index < 0 || 3 * static_cast<size_t>(index) + 2 >= attrib.vertices.size()) return {0, 0, 0};
        return {attrib.vertices[3 * index], attrib.vertices[3 * index + 1], attrib.vertices[3 * index + 2]};
    }

    void Write(const tinyobj::index_t* face, int n, int material)
    {
        if (n == 3) return WriteTriangle(face, material);
        std::vector<Point> corners;
        for (int k = 0; k < n; ++k) corners.push_back(Vertex(face[k].vertex_index));
        for (const auto& t : TriangulatePolygon(corners)) {
            const tinyobj::index_t c[3] = {face[t[0]], face[t[1]], face[t[2]]};
            WriteTriangle(c, material);
        }
    }

    void WriteTriangle(const tinyobj::index_t* c, int material)
    {
        for (int k = 0; k < 3; ++k) mesh.corners.push_back(c[k].vertex_index);
        mesh.materials.push_back(material);
        if (fileHasNormals) WriteNormals(c);
        if (fileHasTexCoords) WriteTexCoords(c);
    }

    void WriteNormals(const tinyobj::index_t* c)
    {
        if (c[0].normal_index >= 0 && c[1].normal_index >= 0 && c[2].normal_index >= 0) {
            for (int k = 0; k < 3; ++k) mesh.normalCorners.push_back(c[k].normal_index);
            return;
        }
        // A face the file gives no normals is shaded flat.
        int own = static_cast<int>(mesh.normals.size());
        mesh.normals.push_back(FaceNormal(Vertex(c[0].vertex_index), Vertex(c[1].vertex_index), Vertex(c[2].vertex_index)));
        for (int k = 0; k < 3; ++k) mesh.normalCorners.push_back(own);
    }

    void WriteTexCoords(const tinyobj::index_t* c)
    {
        for (int k = 0; k < 3; ++k) {
            int index = c[k].texcoord_index;
            if (index < 0) {
                if (missingTexCoord < 0) {
                    missingTexCoord = static_cast<int>(mesh.texCoords.size() / 2);
                    mesh.texCoords.insert(mesh.texCoords.end(), {0.0f, 0.0f});
                }
                index = missingTexCoord;
            }
            mesh.texCorners.push_back(index);
        }
    }
};

/// One line of tinyobjloader's messages, without its trailing newlines.
std::string FirstLine(std::string text)
{
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '.' || text.back() == '\r')) text.pop_back();
    return text;
}

/// Parses the file without tinyobjloader's triangulation, which drops faces with bad indices
/// unseen. Throws HostError when the file cannot be parsed; a warning goes to `warnings`.
void ParseObj(const std::string& path, tinyobj::ObjReader& reader, std::string& warnings)
{
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    config.vertex_color = false;
    if (!reader.ParseFromFile(path, config))
        throw HostError("scene " + path + " cannot be read: " + FirstLine(reader.Error()));
    if (!reader.Warning().empty()) warnings += path + ": " + FirstLine(reader.Warning()) + "\n";
}

/// The file's positions, normals and texture coordinates, in file order (a trailing partial
/// entry is dropped).
void CopyAttributes(const tinyobj::attrib_t& attrib, HostMesh& mesh)
{
    for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
        mesh.vertices.push_back({attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
    for (size_t i = 0; i + 2 < attrib.normals.size(); i += 3)
        mesh.normals.push_back({attrib.normals[i], attrib.normals[i + 1], attrib.normals[i + 2]});
    for (size_t i = 0; i + 1 < attrib.texcoords.size(); i += 2)
        mesh.texCoords.insert(mesh.texCoords.end(), {attrib.texcoords[i], attrib.texcoords[i + 1]});
}

/// The file's materials with their textures (looked up in `folder`), then the grey of faces
/// that name none; returns the grey's index.
int AddMaterials(const std::vector<tinyobj::material_t>& materials, const std::filesystem::path& folder,
                 HostScene& scene, std::string& warnings)
{
    TextureTable textures{folder, {}, scene.textures, warnings};
    for (const tinyobj::material_t& m : materials) {
        HostMaterial material = MaterialFromMtl(m);
        material.texture = textures.Find(m.diffuse_texname);
        scene.materials.push_back(material);
    }
    scene.materials.push_back(HostMaterial{"default", {0.8f, 0.8f, 0.8f}});
    return static_cast<int>(scene.materials.size()) - 1;
}

/// The part of a face's corner count that the library keeps: its low byte.
constexpr size_t kKeptCornerCount = 0xFF;

[[noreturn]] void RefuseFace(const std::vector<ObjFaceLine>& faces, size_t face)
{
    if (face >= faces.size()) throw HostError("its faces cannot be read whole");
    throw HostError("the face on line " + std::to_string(faces[face].line) + " cannot be read whole");
}

/// The faces of every shape in file order; a face naming no material, or one out of range,
/// takes `defaultMaterial`. Corners get normals and texture coordinates only when the file has some.
/// The library keeps every corner of a face but only the low byte of their count, so each
/// face takes its count from its line in `faces`. A count the library does not bear out (a
/// different low byte, or more corners than it kept) refuses the file rather than read a
/// different face.
void WriteFaces(const tinyobj::ObjReader& reader, const std::vector<ObjFaceLine>& faces, int defaultMaterial,
                HostMesh& mesh)
{
    FaceWriter writer{reader.GetAttrib(), mesh, !mesh.normals.empty(), !mesh.texCoords.empty()};
    size_t next = 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        const tinyobj::mesh_t& m = shape.mesh;
        size_t first = 0;
        for (size_t f = 0; f < m.num_face_vertices.size(); ++f, ++next) {
            if (next == faces.size()) RefuseFace(faces, next);
            const size_t n = faces[next].corners;
            if ((n & kKeptCornerCount) != m.num_face_vertices[f] || n > m.indices.size() - first) RefuseFace(faces, next);
            int material = f < m.material_ids.size() ? m.material_ids[f] : -1;
            if (material < 0 || material >= defaultMaterial) material = defaultMaterial;
            writer.Write(&m.indices[first], static_cast<int>(n), material);
            first += n;
        }
        if (first != m.indices.size()) RefuseFace(faces, next - 1);
    }
    if (next != faces.size()) RefuseFace(faces, next);
}

}  // namespace

HostScene LoadObjScene(const std::string& path, std::string& warnings)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) throw HostError("scene " + path + " does not exist or is not a file");
    tinyobj::ObjReader reader;
    ParseObj(path, reader, warnings);

    HostScene scene;
    scene.name = fs::path(path).filename().string();
    CopyAttributes(reader.GetAttrib(), scene.mesh);
    const int defaultMaterial = AddMaterials(reader.GetMaterials(), fs::path(path).parent_path(), scene, warnings);
    const auto inScene = [&](const HostError& e) { return HostError("scene " + path + ": " + e.what()); };
    try {
        WriteFaces(reader, ReadObjFaceLines(path), defaultMaterial, scene.mesh);
    } catch (const HostError& e) {
        throw inScene(e);
    }

    if (scene.mesh.TriangleCount() == 0) throw HostError("scene " + path + " holds no triangle");
    try {
        CheckMesh(scene.mesh);
    } catch (const HostError& e) {
        throw inScene(e);
    }
    return scene;
}

void CheckMesh(const HostMesh& mesh)
{
    auto checkIndices = [](const std::vector<int>& indices, size_t count, const char* what) {
        for (size_t i = 0; i < indices.size(); ++i)
            if (indices[i] < 0 || static_cast<size_t>(indices[i]) >= count)
                throw HostError("triangle " + std::to_string(i / 3 + 1) + " uses " + what + " index " +
                                std::to_string(static_cast<long long>(indices[i]) + 1) + " of " +
                                std::to_string(count));
    };
    checkIndices(mesh.corners, mesh.vertices.size(), "vertex");
    if (!mesh.normalCorners.empty()) checkIndices(mesh.normalCorners, mesh.normals.size(), "normal");
    if (!mesh.texCorners.empty()) checkIndices(mesh.texCorners, mesh.texCoords.size() / 2, "texture coordinate");
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Point& p = mesh.vertices[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw HostError("vertex " + std::to_string(i + 1) + " has a coordinate that is not a finite number");
    }
}

}  // namespace kxrender
