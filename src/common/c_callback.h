#pragma once

#include <memory>
#include <utility>

namespace vorn {

// Hands a value to a C callback as its opaque user data; the callback takes it back once.
template <typename T>
void* releaseToC(T value) {
  return std::make_unique<T>(std::move(value)).release();
}

template <typename T>
std::unique_ptr<T> reclaimFromC(void* data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace vorn
