#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// os-release is outside input: only this much of it is read, and a label is at most this long.
inline constexpr std::size_t OS_RELEASE_MAX_BYTES = 16 * 1024;
inline constexpr std::size_t OS_LABEL_MAX_BYTES = 120;

// The text of the first of `paths` that is a regular file, at most OS_RELEASE_MAX_BYTES of it;
// nothing when none can be read. The system's places are /etc/os-release, then /usr/lib/os-release.
std::optional<std::string> readOsRelease(const std::vector<std::filesystem::path>& paths = {
                                             "/etc/os-release", "/usr/lib/os-release"});

// What the computer row shows on Linux: the distribution's NAME and VERSION_ID (short enough
// for the row, where PRETTY_NAME often adds a code name), else PRETTY_NAME, else NAME, else
// "Linux" and the kernel release. Control characters are dropped, a value
// that is not UTF-8 counts as absent, and the label is cut at a character to its bound.
std::string linuxVersionLabel(const std::optional<std::string>& osRelease,
                              std::string_view kernelRelease);

}  // namespace vorn
