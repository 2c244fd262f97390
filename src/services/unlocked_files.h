#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorn {

// The files a run of the program leaves behind are swept at the next start; a file a running
// process still holds locked (flock) is its own and is left. For each regular file of `folder`
// whose name `wanted` accepts and that this call could lock while it still bears that name,
// `take` is given the folder, the name and the locked file, and says whether it removed what it
// should. Answers how many were taken.
using UnlockedFileTaker = std::function<bool(int folder, const char* name, int file)>;
std::size_t takeUnlockedFiles(const std::string& folder,
                              const std::function<bool(std::string_view)>& wanted,
                              const UnlockedFileTaker& take);

// The other side: a file just created takes the lock a sweep looks for. False when a sweep of
// another run removed it before it was locked; the caller then makes another.
bool lockNewFile(int fd);

}  // namespace vorn
