#include "kxrender/ObjLoaderLines.h"

#include <fstream>
#include <string_view>

#include "kxrender/HostError.h"

namespace kxrender {
namespace {

/// Words of an OBJ line are separated by spaces and tabs. The scans below test characters
/// one by one: a search for any of a set calls the library once per character, and on a
/// mesh of 870k triangles took over a quarter of the whole load.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// The longest stretch of a refused word that its message quotes.
constexpr std::size_t kQuotedLength = 32;

/// Calls onLine(number, text) for every line of `text`, 1-based. A line ends at "\n", "\r"
/// or "\r\n", and at its first NUL, where the library stops reading it too.
template <class OnLine>
void ForEachLine(std::string_view text, OnLine onLine)
{
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const std::string_view line = text.substr(start, end - start);
        onLine(++number, line.substr(0, line.find('\0')));
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

/// Drops the blanks at the start of `rest`.
void SkipBlanks(std::string_view& rest)
{
    std::size_t at = 0;
    while (at < rest.size() && IsBlank(rest[at])) ++at;
    rest.remove_prefix(at);
}

/// The next word of `rest`, which moves past it; empty at the end of the line.
std::string_view NextWord(std::string_view& rest)
{
    SkipBlanks(rest);
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

/// True when the line, after its leading blanks, starts with `keyword` and a blank; the
/// line then moves past the keyword.
bool StartsWith(std::string_view& line, std::string_view keyword)
{
    SkipBlanks(line);
    if (line.size() <= keyword.size() || line.substr(0, keyword.size()) != keyword || !IsBlank(line[keyword.size()]))
        return false;
    line.remove_prefix(keyword.size());
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Skips the digits at `at`; false when there are none.
bool Digits(std::string_view word, std::size_t& at)
{
    const std::size_t first = at;
    while (at < word.size() && IsDigit(word[at])) ++at;
    return at > first;
}

/// A whole decimal number as the library reads one: an optional sign, digits with an
/// optional fraction (or a fraction alone), and an optional exponent.
bool IsDecimalNumber(std::string_view word)
{
    std::size_t at = 0;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    bool mantissa = Digits(word, at);
    if (at < word.size() && word[at] == '.') mantissa = Digits(word, ++at) || mantissa;
    if (!mantissa) return false;
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        if (++at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
        if (!Digits(word, at)) return false;
    }
    return at == word.size();
}

/// A word as a message may quote it: printable, and not too long.
std::string Quoted(std::string_view word)
{
    std::string quoted(word.substr(0, kQuotedLength));
    for (char& c : quoted)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return "\"" + quoted + (word.size() > kQuotedLength ? "...\"" : "\"");
}

/// Refuses a vertex line whose x, y or z the library would read as a number it does not hold.
void CheckVertexLine(std::string_view rest, std::size_t vertex, std::size_t line)
{
    const auto refuse = [&](const std::string& what) {
        throw HostError("vertex " + std::to_string(vertex) + " on line " + std::to_string(line) + " " + what);
    };
    for (int axis = 0; axis < 3; ++axis) {
        const std::string_view word = NextWord(rest);
        if (word.empty()) refuse("has fewer than three coordinates");
        if (!IsDecimalNumber(word)) refuse("has a coordinate that is not a number: " + Quoted(word));
    }
}

}  // namespace

std::vector<ObjFaceLine> ReadObjFaceLines(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string text(file ? static_cast<std::size_t>(file.tellg()) : 0, '\0');
    if (!file.seekg(0) || !file.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw HostError("cannot be read");

    std::vector<ObjFaceLine> faces;
    std::size_t vertices = 0;
    ForEachLine(text, [&](std::size_t number, std::string_view line) {
        if (StartsWith(line, "v")) return CheckVertexLine(line, ++vertices, number);
        if (!StartsWith(line, "f")) return;
        std::size_t corners = 0;
        while (!NextWord(line).empty()) ++corners;
        if (corners >= 3) faces.push_back({number, corners});
    });
    return faces;
}

}  // namespace kxrender
