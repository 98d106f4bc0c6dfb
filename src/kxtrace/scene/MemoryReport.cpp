// The memory report: sizes of the mesh arrays, the records and the node block of a tree,
// printed right after the size pass of a build.
#include <cstdint>
#include <iostream>
#include <sstream>

#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace {

/// Kilobytes in the stream's default format (at most six significant digits), formatted on a
/// stream of its own so that the host's output format stays as it was.
std::string Kilobytes(uint32_t bytes)
{
    std::ostringstream text;
    text << static_cast<double>(bytes) * 0.0009765625;
    return text.str();
}

void Line(const std::string& text) { std::cout << text << '\n' << std::flush; }

void CountLine(const char* label, int count, uint32_t bytesEach)
{
    std::ostringstream text;
    text << label << count << " (" << static_cast<uint32_t>(count) * bytesEach << ")";
    Line(text.str());
}

}  // namespace

void KxSceneKDTree::PrintMemoryReport() const
{
    ReadyStandardStreams();
    uint32_t objectBytes = 12u * static_cast<uint32_t>(faceNormalCount + vertexColorCount + vertexCount) +
                           8u * static_cast<uint32_t>(texCoordCount) + 4u * static_cast<uint32_t>(vertexFlagCount) +
                           16u * static_cast<uint32_t>(triangleCount);
    uint32_t recordBytes = 48u * static_cast<uint32_t>(triangleCount);
    uint32_t treeBytes = static_cast<uint32_t>(nodeBytes) + static_cast<uint32_t>(itemBytes);

    Line("--------------- Object Data -------------");
    CountLine("Normals             = ", faceNormalCount, 12);
    CountLine("Texture Coordinates = ", texCoordCount, 8);
    CountLine("Vertex Colors       = ", vertexColorCount, 12);
    CountLine("Vertices            = ", vertexCount, 12);
    CountLine("Vertex Flags        = ", vertexFlagCount, 4);
    CountLine("Triangles           = ", triangleCount, 16);
    Line("OBJECT SIZE         = " + Kilobytes(objectBytes) + " KB");
    Line("--------------- Accel Data -------------");
    CountLine("Triangle Accel Data = ", triangleCount, 48);
    Line("ACCEL SIZE          = " + Kilobytes(recordBytes) + " KB");
    Line("----------------- BSP Data --------------");
    Line("Node Size           = " + std::to_string(static_cast<uint32_t>(nodeBytes)));
    Line("Item Size           = " + std::to_string(static_cast<uint32_t>(itemBytes)));
    Line("BSP SIZE            = " + Kilobytes(treeBytes) + " KB");
    Line("----------------- TOTAL Data-------------");
    Line("TOTAL SIZE          = " + Kilobytes(objectBytes + recordBytes + treeBytes) + " KB");
    Line("-----------------------------------------");
}
