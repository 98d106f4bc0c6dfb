#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kxrender {

/// A face line of an OBJ file: its 1-based line number and the number of corners it names.
struct ObjFaceLine {
    std::size_t line;
    std::size_t corners;
};

/// What the loader reads of an OBJ file's lines itself, beside the parsing library: the
/// library keeps a face's corner count in one byte, so a face of 256 corners would read as
/// one of 0, and it reads a coordinate it cannot parse ("abc") as 0 and one with a stray
/// character ("1,5") as the number before it. Splits the lines as the library does (at
/// "\n", "\r" or "\r\n") and returns the faces the library keeps, those of three or more
/// corners, in file order. Throws HostError for a file that cannot be read, and for the
/// first vertex line whose x, y or z is missing or not a decimal number in full, naming the
/// vertex and its line.
std::vector<ObjFaceLine> ReadObjFaceLines(const std::string& path);

}  // namespace kxrender
