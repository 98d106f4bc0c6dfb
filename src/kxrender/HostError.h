#pragma once
#include <stdexcept>
#include <string>

namespace kxrender {

/// A failure the host reports to its user as one line and a non-zero exit status: a bad
/// option, scene or tree file, or a failed write. The message names what was wrong and
/// needs no prefix; nothing has been written to the user's files when it is thrown.
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kxrender
