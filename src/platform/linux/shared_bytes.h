#pragma once

#include <glib.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

// `size` bytes of `text` from `offset` as GBytes, without a copy: the GBytes shares the text and
// lets go of it when its last reference goes, which may be long after the caller (WebKit and
// JavaScriptCore read the bytes on their own time).
inline GUniquePtr<GBytes> shared_text_bytes(std::shared_ptr<const std::string> text, std::size_t offset,
                                            std::size_t size) {
  using Holder = std::shared_ptr<const std::string>;
  auto holder = std::make_unique<Holder>(std::move(text));
  const char* start = (*holder)->data() + offset;
  return GUniquePtr<GBytes>(g_bytes_new_with_free_func(
      start, size, [](gpointer data) { delete static_cast<Holder*>(data); }, holder.release()));
}

}  // namespace corvana::platform
