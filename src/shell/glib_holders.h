#pragma once

#include <glib-object.h>

#include <memory>

namespace vorn {

// Gives back what a holder owns through the GLib function that releases it.
template <auto Release>
struct GReleaser {
  template <typename T>
  void operator()(T* owned) const {
    Release(owned);
  }
};

// Owns what a call handed over (transfer full): one reference, or one allocation. What is
// handed on to GTK in turn leaves the holder through release().
template <typename T, auto Release>
using GHolder = std::unique_ptr<T, GReleaser<Release>>;

template <typename T>
using GObjectPtr = GHolder<T, g_object_unref>;
using GCharPtr = GHolder<gchar, g_free>;
using GBytesPtr = GHolder<GBytes, g_bytes_unref>;
using GVariantPtr = GHolder<GVariant, g_variant_unref>;
using GErrorPtr = GHolder<GError, g_error_free>;

// A reference of its own on an object that a call only lent (transfer none).
template <typename T>
GObjectPtr<T> retained(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace vorn
